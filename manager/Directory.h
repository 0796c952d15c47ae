#ifndef MANAGER_DIRECTORY_H
#define MANAGER_DIRECTORY_H

#include <string>
#include <vector>

#include "conf/Attribute.h"

// People by name: every manager publishes its participant in its host's
// registry under the manager's program name, and a caller finds them
// there, on one host or by the registries' broadcast question. Everything
// here blocks for a bounded time and is run off the serving loop; it
// uses only the copies it is given.

// A user key as managers announce them: a login of plain characters, an
// at sign and a dotted address. Anything else could not be written to a
// file of names, nor be anyone's.
bool valid_key(const std::string& k);
// A login as a key has it.
bool valid_login(const std::string& l);

// The registry entry of a participant.
Attribute* directory_key(const std::string& login);
Attribute* directory_value(const std::string& key, const std::string& name,
                           const std::string& mgraddr, bool busy);

// What finding someone came to: status 0 with the manager's address, or
// a command status with the line that says why not.
struct Found {
    int status = 0;
    std::string line;
    std::string mgraddr;
};

// login on the host at addr (dotted), or, with addr empty, on every host
// whose registry answers the broadcast; self (a key) is never found.
// Within 3 seconds.
Found directory_find(const std::string& login, const std::string& addr, const std::string& self);

// Every participant the local registry and the broadcast's answers know:
// "  Display Name  login@host  free|in a call" a line, within 4 seconds.
std::string directory_who();

#endif
