#ifndef NET_UNISTR_H
#define NET_UNISTR_H

#include "net/Stream.h"

class UNaddr;

// A Unix-domain stream: the control connection to the conference manager.
class UniStr : public Stream {
public:
    UniStr() = default;
    ~UniStr() override;

    // Creates the socket file readable and writable by this user only. An
    // existing file at path is replaced only when it is a socket of this
    // user; anything else makes the call fail.
    int svc_create(const char* path, int fd) override;
    // The descriptor argument is not used.
    int clnt_create(const char* path, int fd) override;
    Network* create(NetAddr* peer) override;
    NetAddr* sndaddr() override;
    NetAddr* rcvaddr() override;
    NetAddr* locaddr() override;
    ConfProto protocol() override;
    void debug(int indent) override;

    UNaddr* u_sndaddr = nullptr;
    UNaddr* u_rcvaddr = nullptr;
    // This object made the socket file and removes it.
    int u_crtfile = 0;
};

#endif
