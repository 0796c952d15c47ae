#ifndef CONF_CONFAPPL_H
#define CONF_CONFAPPL_H

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conf/Appl.h"
#include "conf/ConfChnl.h"
#include "conf/ConfChnlList.h"
#include "conf/ConfUserList.h"
#include "net/ConfProto.h"

class ConfChnl;
class ConfUser;
class Intface;
class Msg;
class Network;
class Prog;
class Resource;
class SendBatch;
class SessionId;
class UniStr;
struct Attribute;
struct Registry;

// What finding a user's endpoint needs, copied from the model so that
// the look-up may run on any thread.
struct EndpointQuery {
    EndpointQuery() = default;
    ~EndpointQuery();
    EndpointQuery(const EndpointQuery&) = delete;
    EndpointQuery& operator=(const EndpointQuery&) = delete;

    uint32_t host_addr = 0;  // the user's first host, host order; 0: by name
    std::string host;
    Attribute* key = nullptr;  // owned
    int tries = 3;
    int bound_ms = 3000;
};

// The application as a member of a conference: its users, channels,
// session and site limits, and its entries in the local registry. The
// input-watching operations are hooks for the loop that drives it.
class ConfAppl : public Appl {
public:
    explicit ConfAppl(Prog* prog);
    ~ConfAppl() override;

    virtual ConfUser* get_me();
    virtual void monitor_ctl_svc_input(Network* net, int fd);
    virtual void monitor_ctl_dat_input(Network* net, int fd);
    virtual void monitor_usr_svc_input(Network* net, int fd);
    virtual void monitor_usr_dat_input(Network* net, int fd);
    virtual void stop_monitor_input(Network* net, int fd);
    // Returns once fd is writable, serving other input meanwhile.
    virtual void dispatch_input(int fd);
    virtual int ctl_svc_input_callback(Network* net, int fd);
    virtual int ctl_dat_input_callback(Network* net, int fd);
    virtual int usr_svc_input_callback(Network* net, int fd);
    virtual int usr_dat_input_callback(Network* net, int fd);
    virtual Prog* find_prog(const char* name);
    virtual int dispatch_msg(Msg* msg);
    virtual int send_ctl(Msg* msg);

    int resource(const char* path);
    const char* get_resource(const char* name, const char* dflt);
    // The manager's socket path into path; a new unconnected stream, or
    // null when LUMENO_UID is not a plain number.
    UniStr* setup_comm(char* path, size_t len);
    Network* make_net(ConfProto kind);

    int send_dat(int chnl, char* buf, int len);
    // Networks that pick chooses get alt instead of buf (ConfChnl::send).
    int send_dat(int chnl, char* buf, int len, char* alt, int alt_len, ConfChnl::Pick pick,
                 void* arg);
    // The batch's packets, as ConfChnl::send; the batch is left empty.
    int send_dat(int chnl, SendBatch* batch, ConfChnl::Pick pick = nullptr, void* arg = nullptr);
    int send_dat(int chnl, xdrproc_t proc, void* obj);
    int send_dat(int chnl, xdrproc_t proc, void* obj, ConfChnl::Form form, void* arg);
    int send_dat(int chnl, Msg* msg);

    void stop_network_input(Network* net);
    void del_user(ConfUser* user);
    void del_channel(ConfChnl* ch);
    void del_channel(int id);
    void del_channel();

    int set_registry(int chnl, Network* net);
    int unregistry(int chnl);
    // The kind of the user's endpoint and its address text into buf;
    // CP_NONE when not found.
    ConfProto get_registry(ConfUser* user, int chnl, char* buf, size_t len);
    Registry* list_registry(ConfUser* user, int chnl);
    // The copies a look-up of the user's endpoint on chnl needs; false
    // when the user has no host.
    bool endpoint_query(ConfUser* user, int chnl, EndpointQuery* q);
    // The look-up itself: the kind and the address text into *addr.
    // Touches nothing of the model: safe on any thread.
    static ConfProto find_endpoint(const EndpointQuery& q, std::string* addr);

    void debug(int indent) override;

    const char* prog_name() const;
    int prog_protver() const;

    ConfChnlList chnlist;
    ConfUserList usrlist;
    Intface* iflist = nullptr;
    int mode = 0;
    int ttl = -1;
    SessionId* session = nullptr;
    Resource* resrc = nullptr;

    // This host's address in network order, looked up once.
    static unsigned long local_addr;

    // What this process means to have in the local registry, one entry a
    // channel, owned; kept while the registry cannot be reached too, so
    // that the client can publish it (again) once it can.
    struct Published {
        int chnl;
        Attribute* key;
        Attribute* value;
        long long serial;  // tells a channel opened again from the one before
    };
    std::vector<Published> published;
    // set_registry found no registry (or no binder) here; its entry waits.
    virtual void registry_unreachable();
    // Hands a change of the local registry (value null: the unset of key)
    // to work off the loop, after every change handed over before; false
    // when nothing takes it, and it is made in place. The lists are
    // copied.
    virtual bool publish_later(int chnl, long long serial, const Attribute* key,
                               const Attribute* value);

    // Attempts of an endpoint look-up, and how long it may take in all.
    int c_lookup_tries = 3;
    int c_lookup_ms = 3000;

protected:
    void drop_published(int chnl);
    // The entry of chnl published under serial, or null.
    const Published* find_published(int chnl, long long serial) const;

private:
    void keep_published(int chnl, Attribute* key, Attribute* value, long long serial);
    long long c_serial = 0;
    Attribute* registry_key(const char* login, int chnl);
    // The address of the registry on the user's first host.
    bool registry_host(ConfUser* user, unsigned long* addr);
};

#endif
