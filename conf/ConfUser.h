#ifndef CONF_CONFUSER_H
#define CONF_CONFUSER_H

#include <rpc/rpc.h>

#include <cstddef>

#include "net/ConfProto.h"
#include "util/DListNode.h"

class ConfAppl;
class ConfChnl;
class Hlist;
class Intface;
class Msg;
class NetAddr;
class Network;
class Nlist;

enum UStatus { U_INIT = 0, U_CONNECT = 1, U_JOIN = 2, U_INVITE = 3, U_CALL = 4, U_CONFER = 5 };
enum UType { U_UNDEFINE = 0, U_MEMBER = 1, U_INITIATOR = 2, U_CONFEREE = 3, U_LATE_JOINER = 4 };
enum { MULTICAST = 1, BROADCAST = 2, IS_PRESENTER = 4 };

// Text after the first "@" (borrowed), null without one.
const char* gethost(const char* key);
// New copy of the text before the first "@", or of the whole key.
char* getlogin(const char* key);
char* makeuhost(const char* login, const char* host);
// Logins by strcmp; equal logins by the signed 32-bit difference a - b.
int cmploginaddr(const char* la, unsigned long aa, const char* lb, unsigned long ab);

// One participant: the application's own user or a remote one.
class ConfUser : public DListNode {
public:
    // A search key, or an empty user for a null key.
    ConfUser(ConfAppl* conf, const char* key, const char* name);
    // From the message's AT_USER; keep 0 deletes it from the message.
    ConfUser(ConfAppl* conf, Msg* msg, char keep);
    ~ConfUser() override;

    int init(Intface* ifaces);
    int set_name(const char* name);
    // "login@defaulthost" into buf.
    char* key(char* buf, size_t len) const;
    void dstmsg(Msg* m);
    void makemsg(Msg* m);
    void set_addr(NetAddr* a);
    unsigned long switch_addr(unsigned long addr);

    void add_net(Network* net);
    void del_net(Network* net);
    Nlist* find_net(Network* net);
    Nlist* find_net(int chnl);
    int send(int chnl, char* buf, int len);
    int recv(int chnl, char* buf, int len);
    int send(int chnl, xdrproc_t proc, void* obj);
    int recv(int chnl, xdrproc_t proc, void* obj);
    int enable_send(int chnl);
    int disable_send(int chnl);
    void shutdown(int chnl);

    int listen(int chnl, ConfProto proto, const char* name, int fd);
    // 0 connected, -1 failed, 1 the endpoint is being looked up off the
    // loop and the client's connect_done tells the outcome.
    int connect(int chnl);
    // Whether this side opens a stream connection to the user: judged
    // by the roles as they are when the connect is asked for, since later
    // arrivals change them.
    bool opens_stream() const;
    // The rest of connect once the endpoint is known.
    // judged: the site's domain limits were applied to addr already.
    // fd: a stream socket connected to addr off the loop, taken over (a
    // stream end is then not connected here).
    int connect_to(int chnl, ConfProto kind, const char* addr, bool opens, bool judged = false,
                   int fd = -1);
    Network* uniconnect(ConfChnl* ch, ConfProto proto, const char* addr, int fd = -1);

    virtual void debug(int indent);

    void* client = nullptr;
    char* u_login = nullptr;
    char* u_name = nullptr;
    Hlist* u_hosts = nullptr;
    Hlist* u_defhost = nullptr;
    Intface* u_ifaces = nullptr;
    int u_status = 0;
    int u_type = 0;
    int u_flags = 0;
    int u_level = 0;
    Nlist* u_net = nullptr;
    ConfAppl* u_conf = nullptr;
};

#endif
