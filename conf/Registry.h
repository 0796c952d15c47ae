#ifndef CONF_REGISTRY_H
#define CONF_REGISTRY_H

#include <rpc/rpc.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <vector>

#include "conf/Attribute.h"

// The registry service: every host keeps a table of entries (key list,
// value list, publishing process) that local processes publish and any
// host may query. ONC RPC over UDP.

enum {
    REGISTRY_PROG = 105002,
    REGISTRY_VERS = 1,
};

enum {
    REGPROC_NULL = 0,
    REGPROC_EXIST = 1,
    REGPROC_BEXIST = 2,
    REGPROC_GET = 3,
    REGPROC_SET = 4,
    REGPROC_UNSET = 5,
    REGPROC_UNSETP = 6,
    REGPROC_MATCH = 7,
    REGPROC_DUMP = 8,
    REGPROC_UNIQUE = 9,
    REGPROC_FIND = 10,
    REGPROC_UNSETX = 11,
    REGPROC_KILL = 12,
    REGPROC_CLEAN = 13,
    REGPROC_VERSION = 14,
};

// Most entries a decoded list may hold; a longer list fails to decode.
enum { REG_MAX_ENTRIES = 4096 };

struct MapEntry {
    int e_pid;
    Attribute* e_key;
    Attribute* e_value;
};

struct Registry {
    MapEntry r_entry;
    Registry* r_next;
};

// The void argument and result.
bool_t xdr_nothing(XDR* xdrs, void* unused);

// Optional-data forms: a presence word, then the list.
bool_t xdr_AttrList(XDR* xdrs, Attribute** list);
// The key argument of the key procedures: the bare list, its first
// element's xdr_Attribute. Older builds sent it as optional data, so a
// decode takes that form too: a first word 0 is the empty list, a first
// word 1 followed by a word that is no type code is a presence word.
// An empty list goes out as the presence word 0.
bool_t xdr_RegKey(XDR* xdrs, Attribute** list);
bool_t xdr_MapEntry(XDR* xdrs, MapEntry* e);
// An optional-data chain of entries, coded without recursion.
bool_t xdr_RegList(XDR* xdrs, Registry** list);

// The argument and result procedures in the form the RPC layer takes.
namespace regxdr {
inline const xdrproc_t kList = reinterpret_cast<xdrproc_t>(xdr_AttrList);
inline const xdrproc_t kKey = reinterpret_cast<xdrproc_t>(xdr_RegKey);
inline const xdrproc_t kEntry = reinterpret_cast<xdrproc_t>(xdr_MapEntry);
inline const xdrproc_t kRegList = reinterpret_cast<xdrproc_t>(xdr_RegList);
inline const xdrproc_t kBool = reinterpret_cast<xdrproc_t>(xdr_bool);
inline const xdrproc_t kInt = reinterpret_cast<xdrproc_t>(xdr_int);
inline const xdrproc_t kULong = reinterpret_cast<xdrproc_t>(xdr_u_long);
inline const xdrproc_t kVoid = reinterpret_cast<xdrproc_t>(xdr_nothing);
}  // namespace regxdr

// Host addresses are IPv4 addresses in network order. A call to one host
// looks the service's port up through the host's binder, retries every 5
// seconds and gives up after 25; failures give the neutral result.
bool_t registry_exist(const unsigned long* addr, Attribute* key);
Attribute* registry_get(const unsigned long* addr, Attribute* key);
bool_t registry_set(const unsigned long* addr, Attribute* key, Attribute* value);
bool_t registry_setp(const unsigned long* addr, int pid, Attribute* key, Attribute* value);
bool_t registry_unset(const unsigned long* addr, Attribute* key);
bool_t registry_unsetp(const unsigned long* addr, int pid);
bool_t registry_unsetx(const unsigned long* addr, Attribute* key, Attribute* value);
Registry* registry_match(const unsigned long* addr, Attribute* key);
Registry* registry_dump(const unsigned long* addr);
unsigned long registry_unique(const unsigned long* addr);
int registry_kill(const unsigned long* addr);
int registry_clean(const unsigned long* addr);
char* registry_version(const unsigned long* addr);

// What answers for the registry at addr within ms milliseconds.
enum RegReach {
    REG_UP = 1,          // the registry itself
    REG_MISSING = 0,     // the host's binder, which knows no registry
    REG_NO_BINDER = -1,  // nothing: no binder, or no host
};
RegReach registry_reach(const unsigned long* addr, int ms);
// registry_get and registry_exist with everything, the port look-up
// included, over within ms milliseconds. Safe on any thread.
Attribute* registry_get_within(const unsigned long* addr, Attribute* key, int ms);
bool_t registry_exist_within(const unsigned long* addr, Attribute* key, int ms);
// registry_setp and registry_unset, bounded the same way.
bool_t registry_setp_within(const unsigned long* addr, int pid, Attribute* key, Attribute* value,
                            int ms);
bool_t registry_unset_within(const unsigned long* addr, Attribute* key, int ms);

// The port of the hosts' binders; tests point it at their own.
void registry_set_binder_port(unsigned short port);

// Sum of the counts of matching entries over every registry that answers
// a broadcast; each responder counts once. Safe on any thread.
int registry_find(Attribute* key);
// The hosts (addresses in network order, at most most of them) whose
// registry answers a broadcast with a match for key, within 2 seconds.
// Safe on any thread.
void registry_holders(Attribute* key, std::vector<unsigned long>* hosts, size_t most);
// registry_match over within ms milliseconds: true when the registry
// answered, with the entries (none: null) in *out for registry_freelist.
bool registry_match_within(const unsigned long* addr, Attribute* key, int ms, Registry** out);

Registry* registry_create(int pid, Attribute* key, Attribute* value);
void registry_destroy(Registry* node);
void registry_freelist(Registry* list);
int registry_enumerate(Registry* list, int (*fn)(Registry*, void*, void*), void* a, void* b);

// 1 with *addr set, 0 when the host cannot be resolved. A null or empty
// host is this host, at its loopback address, with no look-up.
int host2addr(const char* host, unsigned long* addr);

// Changes to this host's registry (set, unset, unsetp, unsetx, kill,
// clean) travel on a stream socket of this name in the abstract namespace
// of the host's network, where the kernel tells the service who calls;
// the service's UDP port, which rpcbind may forward to for anyone,
// answers questions only.
#define REGISTRY_LOCAL_NAME "Zuvazove_voz.105002.1"
// Fills *sun with the local socket's address; returns its length.
socklen_t registry_local_addr(sockaddr_un* sun);
// True for the procedures that change the table.
bool registry_is_change(int procnum);
// True for an address of this host: loopback or one of its interfaces.
bool registry_is_local(const unsigned long* addr);

// 0 once the local registry answers, starting it when it does not; -1
// after 10 attempts.
int registry_start();

#endif
