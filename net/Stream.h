#ifndef NET_STREAM_H
#define NET_STREAM_H

#include <string>

#include "net/Network.h"

struct Attribute;

// What the stream kinds share: the socket, XDR records in both
// directions, accepting connection requests and the send loop. A stream
// always owns its socket.
class Stream : public Network {
public:
    // Told when a stream with queued output wants its socket watched for
    // writing, and when that is over (drained, or the stream destroyed).
    struct Watch {
        virtual ~Watch() = default;
        virtual void want_output(Stream* s, int fd) = 0;
        virtual void output_done(Stream* s, int fd) = 0;
    };

    Stream() = default;
    ~Stream() override;

    int getsfd() override;
    int getrfd() override;
    Network* getrqt() override;
    // On a connected stream the peer is the stream itself.
    Network* getsender() override;
    int is_connected() override;
    int close_fd() override;
    // Exactly one whole record per call; -1, with nothing sent, when the
    // object cannot be encoded.
    int send(xdrproc_t proc, void* obj) override;
    int send(char* buf, int len) override;
    // 1 when more input is already buffered: call again before waiting on
    // the descriptor, which will not become readable for it. 0 when the
    // buffer is empty, -1 when decoding failed or the connection is lost.
    // With s_whole set it never waits: kPending when no whole record has
    // arrived yet (nothing was decoded; the descriptor becomes readable
    // again when more comes).
    int recv(xdrproc_t proc, void* obj) override;
    int recv(char* buf, int len) override;
    void keepsend(int on) override;
    virtual Attribute* nm2av(NetAddr* a);

    // A record begun more than s_timeout_ms ago is still not whole: true
    // only for a stream read with s_whole, which never waits itself.
    bool stalled(long long now) const;

    // Sends never wait from now on: what the socket does not take at once
    // is queued, up to max bytes, and written by flush() when the socket
    // is writable. A record that does not fit is refused whole (-1).
    void queue_output(size_t max, Watch* watch);
    // Writes what the socket takes now; -1 once the connection is broken.
    int flush();
    size_t pending() const { return s_out.size() - s_outat; }
    // The watch is gone: nothing is told any more.
    void forget_watch()
    {
        s_watch = nullptr;
        s_watched = false;
    }
    // The peer took nothing of its queued output for s_timeout_ms, or a
    // record was refused for a full queue, or a write failed: the peer
    // no longer reads.
    bool out_stalled(long long now) const;

    // Closes the streams this listening end accepted that no user claimed
    // within s_unbound_ms; returns how many. getrqt calls it too.
    int reap_unbound();

    static int _send(void* handle, void* buf, int len);
    static int _recv(void* handle, void* buf, int len);

    enum { kPending = -2 };

    short connected = 0;
    // Take records only once whole, so a peer that stops inside one holds
    // nothing but its own bytes; for the streams of other participants.
    short s_whole = 0;
    short s_keepsend = 1;
    int fd = -1;
    XDR* s_xdrs = nullptr;
    int s_sent = 0;

    // A peer gets this long to deliver the rest of a record, and waits for
    // a full send buffer are bounded by it too.
    int s_timeout_ms = 5000;
    // Largest record accepted; a larger one counts as a lost connection.
    unsigned s_maxrec = 16u << 20;
    // How long an accepted stream may stay unclaimed.
    int s_unbound_ms = 30000;
    // When getrqt accepted this stream; 0 for one made otherwise.
    long long s_accepted = 0;

private:
    int read_some(void* buf, int len);
    int recv_whole(xdrproc_t proc, void* obj);
    // Takes what the socket holds now; false once it is closed or broken.
    bool fill_whole();
    // Bytes of the first whole record in s_in from s_at (marks included),
    // 0 while there is none, -1 when one announces more than s_maxrec.
    long whole_length() const;

    // Input not yet decoded starts at s_at: taking a record off the front
    // moves the offset, not the bytes behind it.
    std::string s_in;
    size_t s_at = 0;

    long long s_deadline = 0;
    unsigned long s_read = 0;

    // Queued output from s_outat, at most s_outmax bytes; 0: sends wait.
    int queue(const char* buf, size_t len);
    static int _queue(void* handle, void* buf, int len);
    std::string s_out;
    size_t s_outat = 0;
    size_t s_outmax = 0;
    Watch* s_watch = nullptr;
    bool s_watched = false;
    bool s_outfail = false;
    long long s_progress = 0;
};

#endif
