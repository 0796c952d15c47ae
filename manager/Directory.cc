/*
 * Finds people who can be called by asking the registries on the network. directory_key makes the
 * pattern to ask for and directory_value the entry that describes a person, which person_of checks
 * and reads back. directory_find and directory_who collect hosts with registry_holders, question
 * them one after another through people_at against a common deadline, and turn the answers into
 * text for the user.
 */
#include "manager/Directory.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "conf/ConfUser.h"
#include "conf/Prog.h"
#include "conf/Registry.h"
#include "net/SockOps.h"

namespace {

// Hosts asked after a broadcast, and entries taken from one answer: a
// registry may say anything, and only so much of it is believed.
const size_t kMostHosts = 32;
const size_t kMostPeople = 256;
const size_t kMostName = 64;

// a is in network byte order, as s_addr holds it.
std::string dotted(unsigned long a)
{
    in_addr in{};
    in.s_addr = static_cast<in_addr_t>(a);
    char t[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &in, t, sizeof t);
    return t;
}

// A registry's own host answers for the entries there: an entry is
// believed only for a key and an address of that host, or of this host
// when the local registry answers.
struct Person {
    std::string key;
    std::string name;
    // The dotted address, a slash and a port from 1 to 65535.
    std::string mgraddr;
    bool busy = false;
};

// Fills p only after all checks have passed. An empty host skips the comparison with the answering
// host, but the key and the address must still name the same one.
bool person_of(const Attribute* value, const std::string& host, Person* p)
{
    const char* key = av_find_string(value, AT_USERID);
    const char* addr = av_find_string(value, AT_TEXT);
    if (!key || !addr || !valid_key(key))
        return false;
    std::string k = key, a = addr;
    std::string khost = k.substr(k.find('@') + 1);
    size_t slash = a.find('/');
    if ((!host.empty() && khost != host) || slash == std::string::npos ||
        a.substr(0, slash) != khost)
        return false;
    // An empty port reads as 0 and fails the range; *end refuses text after the digits.
    char* end = nullptr;
    long port = strtol(a.c_str() + slash + 1, &end, 10);
    if (port < 1 || port > 65535 || *end)
        return false;
    p->key = k;
    p->mgraddr = a;
    p->name.clear();
    // Control characters become question marks, so a name cannot break the lines built from it.
    // The cast keeps bytes above 0x7f, negative where char is signed, from passing for control
    // characters.
    for (const char* n = av_find_string(value, AT_NAME, ""); *n && p->name.size() < kMostName; ++n)
        p->name += static_cast<unsigned char>(*n) < ' ' || *n == 0x7f ? '?' : *n;
    p->busy = av_find_int(value, AT_USTATUS, U_INIT) == U_CONFER;
    return true;
}

// The participants the registry at addr has under key; false when it
// did not answer within ms.
bool people_at(unsigned long addr, const std::string& host, Attribute* key, int ms,
               std::vector<Person>* out)
{
    Registry* list = nullptr;
    if (!registry_match_within(&addr, key, ms, &list))
        return false;
    for (Registry* r = list; r && out->size() < kMostPeople; r = r->r_next) {
        Person p;
        if (person_of(r->r_entry.e_value, host, &p))
            out->push_back(p);
    }
    // person_of copied the strings, so the people in out outlast the list.
    registry_freelist(list);
    return true;
}

std::string no_answer(const std::string& host)
{
    return "no answer from " + host;
}

}  // namespace

bool valid_login(const std::string& l)
{
    if (l.empty() || l.size() > 100)
        return false;
    // unsigned char matters, since isalnum is undefined for negative values. '@' is not allowed,
    // so the first one in a key ends the login.
    for (unsigned char ch : l)
        if (!(isalnum(ch) || ch == '.' || ch == '_' || ch == '-' || ch == '+'))
            return false;
    return true;
}

bool valid_key(const std::string& k)
{
    size_t at = k.find('@');
    if (at == std::string::npos || k.size() > 200 || !valid_login(k.substr(0, at)))
        return false;
    in_addr a;
    // inet_pton takes a dotted address and nothing else, so host names and a second '@' fail here.
    return inet_pton(AF_INET, k.c_str() + at + 1, &a) == 1;
}

// An empty login leaves the program name alone, which directory_who uses to ask for everybody. The
// caller destroys the key.
Attribute* directory_key(const std::string& login)
{
    Attribute* k = av_create(AT_PROGNAME, AT_STRING, kManagerName, 0);
    if (!login.empty())
        k = av_set(k, av_create(AT_LOGIN, AT_STRING, login.c_str(), 0));
    return k;
}

// person_of reads these same four attributes, so the two must change together. It refuses the
// entry if key and mgraddr name different hosts.
Attribute* directory_value(const std::string& key, const std::string& name,
                           const std::string& mgraddr, bool busy)
{
    return av_create(AT_USERID, AT_STRING, key.c_str(), AT_NAME, AT_STRING, name.c_str(), AT_TEXT,
                     AT_STRING, mgraddr.c_str(), AT_USTATUS, AT_INTEGER, busy ? U_CONFER : U_INIT,
                     0);
}

// An empty addr asks the network, otherwise the one dotted address is asked. Status 0 means
// exactly one match, with its key in line; 6 means the given host did not answer; 1 covers the
// rest, with a message in line.
Found directory_find(const std::string& login, const std::string& addr, const std::string& self)
{
    Found f;
    f.status = 1;
    Attribute* key = directory_key(login);
    std::vector<unsigned long> hosts;
    if (!addr.empty()) {
        in_addr a{};
        inet_pton(AF_INET, addr.c_str(), &a);
        hosts.push_back(a.s_addr);
    } else {
        registry_holders(key, &hosts, kMostHosts);
        if (hosts.empty()) {
            f.line = "nobody called " + login + " answers on this network";
            av_destroy(key);
            return f;
        }
    }
    std::vector<Person> found;
    std::string silent;
    long long end = sockops::now_ms() + 1000 * (addr.empty() ? 1 : 2);
    for (unsigned long h : hosts) {
        // Hosts share the deadline, but each gets at least 200 ms, so a slow one does not rob
        // those after it of their turn.
        int left = static_cast<int>(std::max(200LL, end - sockops::now_ms()));
        std::vector<Person> there;
        if (!people_at(h, dotted(h), key, left, &there)) {
            silent = dotted(h);
            continue;
        }
        // Leaves out the caller, and compares the login with its '@', so that "ann" does not match
        // "anna".
        for (const Person& p : there)
            if (p.key != self && p.key.compare(0, login.size() + 1, login + "@") == 0)
                found.push_back(p);
    }
    av_destroy(key);
    if (found.size() == 1) {
        f.status = 0;
        f.mgraddr = found[0].mgraddr;
        f.line = found[0].key;
        return f;
    }
    if (found.size() > 1) {
        f.line = login + " is on several hosts:";
        for (const Person& p : found)
            f.line += " " + p.key;
        f.line += "; call one of them";
        return f;
    }
    if (!addr.empty() && !silent.empty()) {
        // The host's binder tells a registry that is not running from a
        // host that does not answer at all.
        unsigned long h = hosts[0];
        bool binder = registry_reach(&h, 800) == REG_MISSING;
        f.line = binder ? addr + " runs no registry" : no_answer(addr);
        f.status = binder ? 1 : 6;
        return f;
    }
    f.line = addr.empty() ? "nobody called " + login + " answers on this network"
                          : addr + " knows no participant " + login;
    return f;
}

std::string directory_who()
{
    Attribute* key = directory_key("");
    std::vector<unsigned long> hosts;
    unsigned long lo = htonl(INADDR_LOOPBACK);
    std::vector<Person> all;
    std::string out;
    // The empty host is needed because local entries carry this host's network address, which
    // would not equal the loopback address.
    people_at(lo, "", key, 1000, &all);
    registry_holders(key, &hosts, kMostHosts);
    long long end = sockops::now_ms() + 1500;
    for (unsigned long h : hosts) {
        // Its registry has already answered over loopback.
        if (registry_is_local(&h))
            continue;
        int left = static_cast<int>(end - sockops::now_ms());
        if (left < 100 || !people_at(h, dotted(h), key, left, &all))
            out += no_answer(dotted(h)) + "\n";
    }
    av_destroy(key);
    // The map sorts by key, and emplace keeps the first entry for a key, so the local registry,
    // asked first, wins over later answers.
    std::map<std::string, Person> by_key;
    for (const Person& p : all)
        by_key.emplace(p.key, p);
    std::string lines;
    for (const auto& e : by_key)
        lines += "  " + (e.second.name.empty() ? e.first : e.second.name) + "  " + e.first + "  " +
                 (e.second.busy ? "in a call" : "free") + "\n";
    return (lines.empty() ? std::string("nobody can be called\n") : lines) + out;
}
