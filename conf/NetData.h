#ifndef CONF_NETDATA_H
#define CONF_NETDATA_H

#include <rpc/rpc.h>

class ConfClient;
class ConfUser;
class Network;

// Input that arrived on one descriptor, read so that its sender is named;
// data from no known user is read and dropped. Lives for one callback.
class NetData {
public:
    NetData(ConfClient* client, Network* net, int fd);

    int recvavail();
    // Size of the waiting datagram from a known user (not consumed), 0
    // when there is none or it came from nobody known (then it is
    // dropped), -1 on failure.
    int peek(ConfUser** who);
    int recvfrom(char* buf, int len, ConfUser** who);
    // One object from the sender's stream: 1 more buffered, 0 none, -1
    // failure (a broken stream is torn down and reported), Stream::kPending
    // when no whole record has arrived yet (nothing decoded, nothing lost).
    int recvfrom(xdrproc_t proc, void* obj, ConfUser** who);

    // Tears down the stream s of a known user and reports the loss
    // (CE_DATA_LOST), as a broken stream is.
    void lose(Network* s);

    ConfClient* n_client;
    Network* n_net;
    int n_fd;

private:
    Network* sender_of(const void* raw, int rawlen);
};

#endif
