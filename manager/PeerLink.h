#ifndef MANAGER_PEERLINK_H
#define MANAGER_PEERLINK_H

#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
class Msg;

// One TCP link to another manager: a non-blocking socket, TLS with a
// certificate on both sides, and bounded buffers both ways. Nothing here
// waits: the serving loop calls pump when the socket is ready (events
// says for what), takes whole records with next, and drops the link when
// it breaks or stalls, so a peer that stops reading or stops inside a
// record holds only its own link.
class PeerLink {
public:
    // Takes fd (connected, or connecting when outgoing). Without a
    // context the records travel in the clear: only for a link whose
    // other end is known otherwise.
    PeerLink(int fd, SSL_CTX* ctx, bool outgoing);
    ~PeerLink();
    PeerLink(const PeerLink&) = delete;
    PeerLink& operator=(const PeerLink&) = delete;

    int fd() const { return fd_; }
    bool outgoing() const { return outgoing_; }
    // POLLIN, and POLLOUT while something waits to go out.
    short events() const;
    // Moves what it can both ways; false once the link is lost or broken
    // (why says how).
    bool pump();
    // True while more input may be had without the socket becoming
    // readable: call pump again before waiting.
    bool more() const { return more_; }
    bool secured() const { return ready_; }
    // Queues one record and sends what the socket takes; false when the
    // link is over its bound or broken.
    bool send(Msg* m);
    // 1 with the next whole record in m, 0 when none has arrived, -1 when
    // one cannot be decoded or is too long.
    int next(Msg* m);
    // Output waiting with no byte taken, a handshake or a record begun
    // and not done, for longer than the bound.
    bool stalled(long long now) const;
    // Ends a link that is let go: sends what is queued, then the end of the
    // stream, and takes what the other side still sends. Closing at once
    // while input arrives would reset the link, and the other side would
    // lose the last records it was sent. True once nothing is left to wait
    // for; call again when events says so.
    bool linger();

    // The other side's certificate fingerprint, once secured; "" for a
    // link in the clear.
    const std::string& peer_fingerprint() const { return peer_fp_; }
    // The other end's dotted address.
    const std::string& remote() const { return remote_; }
    const std::string& why() const { return why_; }

    // Largest record taken or sent, and the most a link may hold queued.
    static const unsigned kMaxRecord = 1u << 20;
    static const size_t kMaxQueued = 4u << 20;
    // A link that makes no progress for this long is dropped.
    static const int kStallMs = 5000;

private:
    bool handshake();
    bool flush();
    bool fill();
    long whole_length() const;
    bool fail(const std::string& why);

    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool outgoing_ = false;
    bool connected_ = false;
    bool ready_ = false;
    bool want_write_ = false;
    bool more_ = false;
    bool shut_ = false;  // the end of the stream is sent
    std::string in_, out_;
    size_t in_at_ = 0;
    long long since_ = 0;      // made, or the handshake began
    long long out_since_ = 0;  // output waiting since, or last progress
    long long in_since_ = 0;   // a partial record began, or last progress
    std::string peer_fp_;
    std::string remote_;
    std::string why_;
};

#endif
