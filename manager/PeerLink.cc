/*
 * Carries length-marked XDR records over a non-blocking socket, through TLS when a context is
 * given. pump completes the connect, then the handshake, and from then on moves bytes between the
 * socket and the two buffers. send encodes a record onto out_ and flushes it; next cuts whole
 * records out of in_, where in_at_ marks how far they have been taken. The first failure is kept
 * in why_, and the three since times are what stalled measures against.
 */
#include "manager/PeerLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "conf/Msg.h"
#include "manager/TlsIdentity.h"
#include "net/SockOps.h"

namespace {

xdrproc_t const kAttr = reinterpret_cast<xdrproc_t>(xdr_Attribute);

// A handshake, or a record once begun, gets this long to be done.
const int kWholeMs = 10000;
// Read per pump, so that one busy link cannot keep the loop to itself.
const size_t kReadPerPump = 256u << 10;

// Reads a four-byte big-endian mark: the top bit says the fragment is the record's last, the other
// 31 give its length. 80 00 01 00 is a last fragment of 256 bytes.
unsigned long mark_at(const unsigned char* p)
{
    return static_cast<unsigned long>(p[0]) << 24 | static_cast<unsigned long>(p[1]) << 16 |
           static_cast<unsigned long>(p[2]) << 8 | p[3];
}

}  // namespace

PeerLink::PeerLink(int fd, SSL_CTX* ctx, bool outgoing)
    : fd_(fd), outgoing_(outgoing), since_(sockops::now_ms())
{
    // pump, linger and the TLS calls count on a socket that answers EAGAIN instead of waiting.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    if (ctx) {
        ssl_ = SSL_new(ctx);
        if (ssl_) {
            SSL_set_fd(ssl_, fd_);
            if (outgoing)
                SSL_set_connect_state(ssl_);
            else
                SSL_set_accept_state(ssl_);
        }
    }
}

PeerLink::~PeerLink()
{
    SSL_free(ssl_);
    if (fd_ < 0)
        return;
    // Input left unread would make the close a reset, and the other side
    // would lose what was sent to it last: what has arrived is taken first.
    char buf[4096];
    // At most 16 reads of 4096 bytes, 64 KiB, so that a peer that keeps sending cannot hold up the
    // destructor.
    for (int i = 0; i < 16 && ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0; ++i) {
    }
    // SSL_set_fd leaves the descriptor with its caller, so freeing ssl_ has not closed it.
    close(fd_);
}

bool PeerLink::linger()
{
    if (fd_ < 0 || !why_.empty())
        return true;
    // The sending half runs until shut_ is set; later calls only wait for the other side's end.
    if (!shut_) {
        if (!out_.empty() || want_write_) {
            // Output queued on a link that never got ready cannot go out, and a pump that fails
            // has lost it: either way there is nothing to wait for.
            if (!ready_ || !pump())
                return true;
            if (!out_.empty() || want_write_)
                return false;
        }
        if (ready_)
            SSL_shutdown(ssl_);
        ::shutdown(fd_, SHUT_WR);
        shut_ = true;
    }
    char buf[4096];
    for (;;) {
        // These are raw socket bytes, still encrypted on a TLS link; they are thrown away, as only
        // the end of the stream matters now.
        ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            continue;
        // Zero is the other side's end and a real error is as final; an empty socket means waiting
        // for the next call.
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

short PeerLink::events() const
{
    // A connect under way shows its end by the socket becoming writable, hence POLLOUT until
    // connected_. Once shut_ is set nothing more is sent, and asking for it would wake the loop
    // without cause.
    return static_cast<short>(
        POLLIN | (!shut_ && (!connected_ || want_write_ || !out_.empty()) ? POLLOUT : 0));
}

bool PeerLink::fail(const std::string& why)
{
    // A later failure is often only a result of the first, so the first reason stays.
    if (why_.empty())
        why_ = why;
    return false;
}

bool PeerLink::handshake()
{
    if (!ssl_) {
        ready_ = true;
        return true;
    }
    // SSL_get_error also looks at the thread's error queue: an entry left there by another link
    // would make a mere wait look like a failure.
    ERR_clear_error();
    int r = SSL_do_handshake(ssl_);
    if (r == 1) {
        X509* cert = SSL_get1_peer_certificate(ssl_);
        peer_fp_ = TlsIdentity::fingerprint_of(cert);
        X509_free(cert);
        if (peer_fp_.empty())
            return fail("the other side shows no certificate");
        ready_ = true;
        want_write_ = false;
        return true;
    }
    switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
        // Cleared while input is awaited, or POLLOUT would fire at once on a writable socket, over
        // and over.
        want_write_ = false;
        return true;
    case SSL_ERROR_WANT_WRITE:
        want_write_ = true;
        return true;
    default:
        return fail("no TLS handshake: " + TlsIdentity::last_error());
    }
}

bool PeerLink::pump()
{
    long long now = sockops::now_ms();
    // Only fill sets this again, when it stops before the socket is empty.
    more_ = false;
    if (!connected_) {
        int err = 0;
        socklen_t el = sizeof err;
        sockaddr_in sa{};
        socklen_t sl = sizeof sa;
        // SO_ERROR holds the outcome of a connect that ended in the background.
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &el) == 0 && err != 0)
            return fail(std::string("cannot connect: ") + std::strerror(err));
        // ENOTCONN without an error means the connect is still under way: the link is alive and a
        // later pump looks again.
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &sl) != 0)
            return errno == ENOTCONN ? true : fail(std::strerror(errno));
        char t[INET_ADDRSTRLEN] = "";
        if (sa.sin_family == AF_INET)
            inet_ntop(AF_INET, &sa.sin_addr, t, sizeof t);
        remote_ = t;
        connected_ = true;
        // The handshake gets its full time, not what the connect left of it.
        since_ = now;
    }
    // An unfinished handshake leaves why_ empty and so returns true; a failed one has set it.
    if (!ready_ && (!handshake() || !ready_))
        return why_.empty();
    if (!flush() || !fill())
        return false;
    // Reading may have brought the TLS data a blocked write was waiting for, so what is left is
    // tried once more.
    if (!out_.empty() && !flush())
        return false;
    if (in_.size() > in_at_ && !in_since_)
        in_since_ = now;
    return true;
}

bool PeerLink::flush()
{
    // Records sent before the handshake is done stay queued; pump flushes them later.
    if (!ready_)
        return true;
    want_write_ = false;
    while (!out_.empty()) {
        size_t n = 0;
        if (ssl_) {
            ERR_clear_error();
            int r = SSL_write_ex(ssl_, out_.data(), out_.size(), &n);
            if (r != 1) {
                int e = SSL_get_error(ssl_, r);
                if (e == SSL_ERROR_WANT_WRITE) {
                    want_write_ = true;
                    return true;
                }
                if (e == SSL_ERROR_WANT_READ)
                    return true;
                return fail("cannot send: " + TlsIdentity::last_error());
            }
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a
            // SIGPIPE that ends the process.
            ssize_t s = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (s < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    want_write_ = true;
                    return true;
                }
                return fail(std::string("cannot send: ") + std::strerror(errno));
            }
            n = static_cast<size_t>(s);
        }
        out_.erase(0, n);
        // Any byte taken counts as progress and restarts the clock stalled reads.
        out_since_ = sockops::now_ms();
    }
    return true;
}

bool PeerLink::fill()
{
    char buf[16384];
    size_t got = 0;
    for (;;) {
        // What is held stays within one record and one read: the rest
        // waits in the socket until the records before it are taken.
        if (in_.size() - in_at_ > kMaxRecord + sizeof buf || got >= kReadPerPump) {
            // The TLS library may hold decrypted bytes that poll knows nothing of, so the loop
            // must be told to pump again.
            more_ = true;
            return true;
        }
        size_t n = 0;
        if (ssl_) {
            ERR_clear_error();
            int r = SSL_read_ex(ssl_, buf, sizeof buf, &n);
            if (r != 1) {
                int e = SSL_get_error(ssl_, r);
                if (e == SSL_ERROR_WANT_READ)
                    return true;
                if (e == SSL_ERROR_WANT_WRITE) {
                    want_write_ = true;
                    return true;
                }
                if (e == SSL_ERROR_ZERO_RETURN)
                    return fail("closed by the other side");
                return fail("broken: " + TlsIdentity::last_error());
            }
        } else {
            ssize_t s = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (s < 0 && errno == EINTR)
                continue;
            if (s < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK
                           ? true
                           : fail(std::string("broken: ") + std::strerror(errno));
            if (s == 0)
                return fail("closed by the other side");
            n = static_cast<size_t>(s);
        }
        in_.append(buf, n);
        got += n;
    }
}

// The length of the first record held, marks included; 0 while it is incomplete, -1 when it is too
// long. Fragments of 3 bytes and then a last one of 2 move pos to 7 and 13: the result is 13, for
// 5 bytes of content.
long PeerLink::whole_length() const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in_.data()) + in_at_;
    const size_t have = in_.size() - in_at_;
    size_t pos = 0;
    unsigned long body = 0;
    while (pos + 4 <= have) {
        unsigned long len = mark_at(p + pos) & 0x7fffffffUL;
        // pos is bounded below as well as body, since empty fragments add four bytes each to it
        // and nothing to body.
        body += len;
        // Judged by what the marks announce, before any of it is held.
        if (body > kMaxRecord || pos > kMaxRecord)
            return -1;
        bool last = p[pos] & 0x80;
        pos += 4 + len;
        if (pos > have)
            return 0;
        if (last)
            return static_cast<long>(pos);
    }
    return 0;
}

int PeerLink::next(Msg* m)
{
    m->clear(0);
    long len = whole_length();
    if (len < 0)
        return fail("a record longer than " + std::to_string(kMaxRecord) + " bytes"), -1;
    if (len == 0) {
        if (in_at_) {
            // Taken records are erased only when no whole one is left, so a read that brought many
            // costs one move of the rest.
            in_.erase(0, in_at_);
            in_at_ = 0;
        }
        return 0;
    }
    std::string rec;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in_.data()) + in_at_;
    for (long pos = 0; pos < len;) {
        unsigned long n = mark_at(p + pos) & 0x7fffffffUL;
        // Joins the fragments without their marks, as the decoder expects one unbroken run.
        rec.append(in_, in_at_ + static_cast<size_t>(pos) + 4, n);
        pos += 4 + static_cast<long>(n);
    }
    in_at_ += static_cast<size_t>(len);
    // What follows this record gets a time of its own.
    in_since_ = in_at_ < in_.size() ? sockops::now_ms() : 0;
    XDR x;
    xdrmem_create(&x, rec.empty() ? nullptr : &rec[0], static_cast<u_int>(rec.size()), XDR_DECODE);
    // Zeroed because XDR decoding allocates where it finds a null pointer and would write through
    // any other value.
    Attribute tmp{};
    bool ok = xdr_Attribute(&x, &tmp);
    xdr_destroy(&x);
    if (!ok) {
        // A decode that breaks off may have allocated some parts already.
        xdr_free(kAttr, reinterpret_cast<char*>(&tmp));
        return fail("a record that does not decode"), -1;
    }
    m->m_list = new Attribute(tmp);
    return 1;
}

// False means the link is lost; a message dropped for its size or a failed encoding still returns
// true.
bool PeerLink::send(Msg* m)
{
    if (!m->m_list)
        return true;
    u_int size = xdr_sizeof(kAttr, m->m_list);
    // One message that cannot go is dropped, not the link.
    if (size == 0 || size > kMaxRecord)
        return true;
    if (out_.size() + size + 4 > kMaxQueued)
        return fail("the other side takes nothing: over " + std::to_string(kMaxQueued) +
                    " bytes wait for it");
    // The clock starts when the queue stops being empty. Adding to a queue that already waits must
    // not restart it, or a steady sender would hide a stall.
    if (out_.empty())
        out_since_ = sockops::now_ms();
    size_t at = out_.size();
    out_.resize(at + 4 + size);
    // The whole record goes as one last fragment: a size of 5 is marked 80 00 00 05.
    unsigned long mark = 0x80000000UL | size;
    for (int i = 0; i < 4; ++i)
        out_[at + static_cast<size_t>(i)] = static_cast<char>((mark >> (24 - 8 * i)) & 0xff);
    XDR x;
    xdrmem_create(&x, &out_[at + 4], size, XDR_ENCODE);
    bool ok = xdr_Attribute(&x, m->m_list);
    xdr_destroy(&x);
    if (!ok) {
        // The mark must not stay without its record, or the other side would lose its place in the
        // stream.
        out_.resize(at);
        return true;
    }
    return flush();
}

bool PeerLink::stalled(long long now) const
{
    if (!ready_)
        return now - since_ > kWholeMs;
    if (!out_.empty() && now - out_since_ > kStallMs)
        return true;
    // A whole record still held is waiting for next, not for the peer, so only an incomplete one
    // counts. With in_since_ at 1000 it stalls from 11001 on.
    return in_.size() > in_at_ && in_since_ && now - in_since_ > kWholeMs && whole_length() == 0;
}
