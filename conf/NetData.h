#ifndef CONF_NETDATA_H
#define CONF_NETDATA_H

#include <rpc/rpc.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

class ConfClient;
class ConfUser;
class Datagram;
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

// The packets of one frame, each in its room and, for the peers that get
// another form of it (sealed), that form beside it, kept until the frame
// is out. Datagram peers get them in as few system calls as their sockets
// allow, each peer its packets in the order they were added, and a UDP
// peer on this host a run of equal packets as one send that the system
// cuts into those same datagrams; a failure costs only the datagrams it
// hit. Rooms, messages and addresses are made once and reused, so a frame
// allocates nothing once the first has gone.
class SendBatch {
public:
    // Up to count packets of at most room bytes, the other form of each of
    // at most alt_room bytes.
    SendBatch(int count, int room, int alt_room);
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;

    int capacity() const { return count_; }
    int size() const { return size_; }
    bool full() const { return size_ == count_; }
    int room() const { return room_; }
    int alt_room() const { return alt_room_; }
    // Where the next packet and its other form are to be written.
    unsigned char* next() { return packet(size_); }
    unsigned char* next_alt() { return alt(size_); }
    // The next packet is length bytes; an alt_length of 0 says it has no
    // other form, and every peer gets it as it is.
    void add(int length, int alt_length = 0);
    void clear() { size_ = 0; }
    // Packet i's other form is n bytes (0: none).
    void set_alt_length(int i, int n) { lengths_[static_cast<size_t>(i)].alt = n; }

    unsigned char* packet(int i);
    unsigned char* alt(int i);
    int length(int i) const { return lengths_[static_cast<size_t>(i)].plain; }
    int alt_length(int i) const { return lengths_[static_cast<size_t>(i)].alt; }

    // Every packet to the datagram network d, in the other form where it
    // has one when alt says so; false when d has nowhere to send to (its
    // own send says why). Nothing is sent before flush.
    bool aim(Datagram* d, bool alt);
    // Sends what aim queued and forgets it: the bytes the peers took. A
    // datagram that fails is reported as a single send's failure is, and
    // the rest still go.
    int flush();
    // Runs of packets went as one send each; off for good once the system
    // refused one that it took as single datagrams.
    bool segmenting() const { return segment_; }

private:
    struct Lengths {
        int plain;
        int alt;
    };
    struct Aimed {
        Datagram* net;
        int fd;
        bool alt;
        bool runs;
        socklen_t to_len;
        sockaddr_storage to;
    };
    // One message: its packets' iovecs, and the datagram size the system
    // cuts it into when there are more than one.
    struct Message {
        int fd;
        size_t aimed;
        size_t iov;
        size_t count;
        int bytes;
        union {
            cmsghdr align;
            unsigned char bytes[CMSG_SPACE(sizeof(uint16_t))];
        } control;
    };
    int send_run(size_t from, size_t to);
    int send_apart(size_t k);

    int count_;
    int room_;
    int alt_room_;
    int size_ = 0;
    bool segment_ = true;
    std::vector<unsigned char> bytes_;
    std::vector<Lengths> lengths_;
    std::vector<Aimed> aimed_;
    std::vector<Message> info_;
    std::vector<mmsghdr> msgs_;
    std::vector<iovec> iov_;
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
