#ifndef CONF_NETDATA_H
#define CONF_NETDATA_H

#include <rpc/rpc.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

class ConfClient;
class ConfUser;
class Network;

// Datagrams taken off a socket in one call, with their room, addresses and
// lengths made once and used by every read: nothing is allocated per
// datagram. What no known user sent, what is empty and what did not fit
// is read, dropped and counted here.
class NetBatch {
public:
    // Up to count datagrams of at most room bytes each.
    NetBatch(int count, int room);
    NetBatch(const NetBatch&) = delete;
    NetBatch& operator=(const NetBatch&) = delete;

    int capacity() const { return static_cast<int>(msgs_.size()); }
    int room() const { return room_; }
    // The datagrams of the last read that are to be looked at, in the
    // order they came: the i-th one's sender, bytes and length.
    int size() const { return static_cast<int>(taken_.size()); }
    ConfUser* who(int i) const { return taken_[static_cast<size_t>(i)].who; }
    unsigned char* data(int i);
    int length(int i) const { return taken_[static_cast<size_t>(i)].length; }
    // Every read keeps the time each datagram came as well, where the
    // socket keeps it (SO_TIMESTAMP).
    void keep_times();
    // When the i-th one came, in microseconds of the real-time clock; 0
    // when the socket gave no time.
    int64_t came_us(int i) const { return taken_[static_cast<size_t>(i)].came_us; }

    // Dropped over the batch's life.
    uint32_t strangers = 0;
    uint32_t empty = 0;
    uint32_t oversize = 0;

private:
    friend class NetData;
    struct Taken {
        ConfUser* who;
        int index;
        int length;
        int64_t came_us;
    };
    int room_;
    size_t control_room_ = 0;
    std::vector<unsigned char> bytes_;
    std::vector<mmsghdr> msgs_;
    std::vector<iovec> iov_;
    std::vector<sockaddr_storage> from_;
    std::vector<unsigned char> control_;
    std::vector<Taken> taken_;
};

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
    // As many waiting datagrams as the batch holds, in one call: the count
    // read (taken or dropped), 0 when none waits, -1 on failure. Fewer than
    // the batch's capacity means the socket was empty.
    int recv(NetBatch* batch);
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
