#ifndef NET_NETWORK_H
#define NET_NETWORK_H

#include <rpc/rpc.h>

#include "net/ConfProto.h"
#include "util/DListNode.h"

class ConfUser;
class NetAddr;

// One transport end through which the conference code moves bytes: a
// service end (bound, listening or receiving) or a client end (aimed at a
// remote address). Results: 0 or -1, byte counts for transfers, null for
// an object that was not made. Every call happens on the event thread.
class Network : public DListNode {
public:
    Network() = default;
    ~Network() override;

    virtual int getsfd();
    virtual int getrfd();
    virtual int svc_create(const char* name, int fd);
    virtual int clnt_create(const char* name, int fd);
    virtual Network* create(NetAddr* peer);
    virtual Network* getrqt();
    virtual Network* getsender();
    virtual int is_connected();
    virtual int close_fd();
    virtual int send(xdrproc_t proc, void* obj);
    virtual int send(char* buf, int len);
    virtual int recv(xdrproc_t proc, void* obj);
    virtual int recv(char* buf, int len);
    virtual void keepsend(int on);
    virtual NetAddr* sndaddr();
    virtual NetAddr* rcvaddr();
    // A new address object for the local end, owned by the caller.
    virtual NetAddr* locaddr();
    virtual ConfProto protocol();
    virtual void debug(int indent);

    // The user this network belongs to; null while it belongs to nobody.
    ConfUser* client = nullptr;
    // Bit 0: sending allowed.
    int n_flags = 1;
};

#endif
