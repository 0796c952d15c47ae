#ifndef CONF_NAMELOOKUP_H
#define CONF_NAMELOOKUP_H

#include <string>

// The name an IPv4 address stands for, from the system's resolver, which
// may take many seconds when its server does not answer: the caller
// waits no longer than ms, and a look-up still out then is left to end
// on its own.
enum NameAnswer {
    NAME_FOUND,  // *name is set
    NAME_NONE,   // the address has no name, or is no address
    NAME_LATE,   // no answer within ms
};
NameAnswer name_of_address(const char* dotted, int ms, std::string* name);

// The dotted IPv4 address of a host name, within ms as above; a dotted
// address is its own.
NameAnswer address_of_name(const char* host, int ms, std::string* dotted);

// True for the dotted form of an IPv4 address.
bool is_dotted_address(const char* host);

#endif
