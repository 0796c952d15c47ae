/*
 * Carries XDR records and raw bytes over a socket and accepts connections on a listening one.
 * Sends either wait for the socket or, once queue_output has set a limit, go to s_out, which flush
 * drains while the Watch learns when to look for writability. Record input is decoded through a
 * kept XDR stream that waits up to a deadline or, with s_whole set, from s_in once the last
 * fragment is there. Each input path has its own buffer, so changing s_whole after input has begun
 * would strand bytes.
 */
#include "net/Stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "net/NetAddr.h"
#include "net/SockOps.h"
#include "util/DList.h"

namespace {

// The record layer's own buffer: what it may have read ahead of the
// record being decoded.
const unsigned kRecBuf = 4000;

}  // namespace

Stream::~Stream()
{
    // The watch has to let go before the close below, after which the system may give the same
    // number to another socket.
    if (s_watched && s_watch)
        s_watch->output_done(this, fd);
    if (s_xdrs) {
        xdr_destroy(s_xdrs);
        delete s_xdrs;
        s_xdrs = nullptr;
    }
    if (fd >= 0)
        close(fd);
    fd = -1;
    connected = 0;
    s_sent = 0;
}

int Stream::getsfd()
{
    return fd;
}

int Stream::getrfd()
{
    return fd;
}

Network* Stream::getsender()
{
    return this;
}

int Stream::is_connected()
{
    return connected;
}

int Stream::close_fd()
{
    return 1;
}

void Stream::keepsend(int on)
{
    s_keepsend = static_cast<short>(on);
}

Attribute* Stream::nm2av(NetAddr* a)
{
    if (!a || protocol() == CP_NONE)
        return nullptr;
    return a->nm2av(protocol());
}

int Stream::reap_unbound()
{
    if (!list)
        return 0;
    long long now = sockops::now_ms();
    int closed = 0;
    for (DListNode* p = list->head; p;) {
        DListNode* after = p->next;
        Stream* s = dynamic_cast<Stream*>(p);
        // s_accepted is 0 for streams that getrqt did not make, which spares dialled ones. With
        // the limit at 30000, a stream accepted at 1000 and still without a client goes at 31000.
        if (s && s != this && s->s_accepted && !s->client && now - s->s_accepted >= s_unbound_ms) {
            delete s;
            ++closed;
        }
        p = after;
    }
    return closed;
}

Network* Stream::getrqt()
{
    reap_unbound();
    // The listening end's own address acts as the factory: alloc sizes the buffer for accept, and
    // netaddr turns the result into a peer address of the same kind.
    NetAddr* mine = rcvaddr();
    if (!mine)
        return nullptr;
    int len = 0;
    sockaddr* from = mine->alloc(&len);
    socklen_t fl = static_cast<socklen_t>(len);
    int nfd;
    do
        nfd = accept4(fd, from, &fl, SOCK_CLOEXEC);
    while (nfd < 0 && errno == EINTR);
    if (nfd < 0) {
        std::perror("Stream::getrqt: accept");
        std::free(from);
        return nullptr;
    }
    NetAddr* peer = mine->netaddr(from, static_cast<int>(fl));
    std::free(from);
    Stream* s = peer ? dynamic_cast<Stream*>(create(peer)) : nullptr;
    delete peer;
    if (!s) {
        close(nfd);
        return nullptr;
    }
    s->fd = nfd;
    s->connected = 1;
    s->s_accepted = sockops::now_ms();
    // The limits are inherited from the listening end, but s_whole and the output queue are not:
    // whoever takes the new stream sets those.
    s->s_unbound_ms = s_unbound_ms;
    s->s_timeout_ms = s_timeout_ms;
    s->s_maxrec = s_maxrec;
    if (list)
        list->append(s);
    return s;
}

int Stream::send(char* buf, int len)
{
    if (len < 1)
        return len;
    // An end without a peer address cannot send; a listening Tcp, whose t_sndaddr stays null,
    // fails here.
    if (!sndaddr())
        return -1;
    if (s_outmax)
        return queue(buf, static_cast<size_t>(len));
    int done = 0;
    while (done < len) {
        // MSG_NOSIGNAL: a peer that went away must not kill the program.
        ssize_t n = ::send(fd, buf + done, static_cast<size_t>(len - done), MSG_NOSIGNAL);
        if (n > 0) {
            s_sent += static_cast<int>(n);
            done += static_cast<int>(n);
            // With s_keepsend off, one successful write ends the call, so the result may be less
            // than len and the caller has to send the rest.
            if (!s_keepsend)
                return static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            int r = sockops::wait_ready(fd, POLLOUT, s_timeout_ms);
            if (r == 1)
                continue;
            if (r == 0)
                errno = ETIMEDOUT;
        }
        std::perror("Stream::send");
        return -1;
    }
    return len;
}

int Stream::recv(char* buf, int len)
{
    for (;;) {
        ssize_t n = ::recv(fd, buf, static_cast<size_t>(len), 0);
        // 0 means the peer closed the connection; it is passed on as it is, and read_some turns it
        // into a failure.
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && sockops::wait_ready(fd, POLLIN, s_timeout_ms) == 1)
            continue;
        return -1;
    }
}

int Stream::send(xdrproc_t proc, void* obj)
{
    // An object that cannot be encoded fails here, before a single byte of
    // a record is out: a half-sent record would break the peer's framing.
    if (xdr_sizeof(proc, obj) == 0)
        return -1;
    s_sent = 0;
    if (s_outmax) {
        // Whole records or nothing: one cut short by a full queue would
        // break the peer's framing.
        size_t marks = 4 * (xdr_sizeof(proc, obj) / 4000 + 2);
        // Fragment marks need room too, 4 bytes each: one per 4000 bytes of object and two to
        // spare, so 10000 bytes reserve 4 * (2 + 2) = 16.
        if (pending() + xdr_sizeof(proc, obj) + marks > s_outmax) {
            s_outfail = true;
            return -1;
        }
        XDR x;
        xdrrec_create(&x, 0, 0, this, _recv, _queue);
        x.x_op = XDR_ENCODE;
        // _queue only appends and never flushes, so cutting s_out back to this size removes a
        // half-encoded record and leaves the earlier ones whole.
        size_t before = s_out.size();
        bool ok = proc(&x, obj) && xdrrec_endofrecord(&x, TRUE);
        xdr_destroy(&x);
        if (!ok) {
            s_out.resize(before);
            return -1;
        }
        // Counted before flush, which may shorten or clear s_out.
        s_sent = static_cast<int>(s_out.size() - before);
        return flush() < 0 ? -1 : s_sent;
    }
    // The record layer takes a short write for a failure, so _send must write everything it is
    // given; the caller's setting is put back afterwards.
    short keep = s_keepsend;
    s_keepsend = 1;
    XDR x;
    xdrrec_create(&x, 0, 0, this, _recv, _send);
    x.x_op = XDR_ENCODE;
    bool ok = proc(&x, obj) && xdrrec_endofrecord(&x, TRUE);
    xdr_destroy(&x);
    s_keepsend = keep;
    return ok ? s_sent : -1;
}

int Stream::recv(xdrproc_t proc, void* obj)
{
    if (s_whole)
        return recv_whole(proc, obj);
    if (!s_xdrs) {
        s_xdrs = new XDR;
        xdrrec_create(s_xdrs, 0, 0, this, _recv, _send);
    }
    s_xdrs->x_op = XDR_DECODE;
    // One deadline and one byte count cover the whole call, so a peer that trickles single bytes
    // cannot stretch the wait.
    s_deadline = sockops::now_ms() + s_timeout_ms;
    s_read = 0;
    bool ok = xdrrec_skiprecord(s_xdrs) && proc(s_xdrs, obj);
    // xdrrec_eof skips what is left of this record and tells whether the buffer holds more. If it
    // does, s_xdrs has to survive, because those bytes have already left the socket.
    if (ok && !xdrrec_eof(s_xdrs))
        return 1;
    xdr_destroy(s_xdrs);
    delete s_xdrs;
    s_xdrs = nullptr;
    return ok ? 0 : -1;
}

int Stream::_send(void* handle, void* buf, int len)
{
    return static_cast<Stream*>(handle)->send(static_cast<char*>(buf), len);
}

int Stream::_queue(void* handle, void* buf, int len)
{
    Stream* s = static_cast<Stream*>(handle);
    // The stall clock starts when the queue stops being empty; otherwise idle time before this
    // record would count against the peer in out_stalled.
    if (s->pending() == 0)
        s->s_progress = sockops::now_ms();
    s->s_out.append(static_cast<char*>(buf), static_cast<size_t>(len));
    return len;
}

void Stream::queue_output(size_t max, Watch* watch)
{
    s_outmax = max;
    s_watch = watch;
}

int Stream::queue(const char* buf, size_t len)
{
    if (pending() + len > s_outmax) {
        s_outfail = true;
        return -1;
    }
    if (pending() == 0)
        s_progress = sockops::now_ms();
    s_out.append(buf, len);
    s_sent += static_cast<int>(len);
    return flush() < 0 ? -1 : static_cast<int>(len);
}

int Stream::flush()
{
    while (pending() > 0 && fd >= 0) {
        // MSG_DONTWAIT keeps this from blocking whatever mode the descriptor is in; on EAGAIN the
        // rest stays queued for the next flush.
        ssize_t n = ::send(fd, s_out.data() + s_outat, pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s_outat += static_cast<size_t>(n);
            s_progress = sockops::now_ms();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        std::perror("Stream::send");
        s_outfail = true;
        return -1;
    }
    // Sent bytes are erased only once they outnumber the unsent, so an erase moves less than it
    // frees: with 10000 bytes held, that is when s_outat passes 5000.
    if (pending() == 0) {
        s_out.clear();
        s_outat = 0;
    } else if (s_outat > s_out.size() / 2) {
        // Taken off the front now and then, not on every write.
        s_out.erase(0, s_outat);
        s_outat = 0;
    }
    bool want = pending() > 0;
    // The watch is told only of a change, so repeated flushes with bytes still pending do not
    // announce the same descriptor twice.
    if (s_watch && want != s_watched) {
        s_watched = want;
        if (want)
            s_watch->want_output(this, fd);
        else
            s_watch->output_done(this, fd);
    }
    return 0;
}

bool Stream::out_stalled(long long now) const
{
    // s_outfail is never reset, so a refusal or failed write counts at once and for good.
    // Otherwise, with the last progress at 2000 and a limit of 5000, pending output counts as
    // stalled from 7000 on.
    return s_outfail || (pending() > 0 && now - s_progress >= s_timeout_ms);
}

int Stream::_recv(void* handle, void* buf, int len)
{
    return static_cast<Stream*>(handle)->read_some(buf, len);
}

// The record layer's read: bounded in time, so a peer that stops inside a
// record cannot hold the event thread, and in size.
int Stream::read_some(void* buf, int len)
{
    if (fd < 0)
        return -1;
    long long left = s_deadline - sockops::now_ms();
    if (sockops::wait_ready(fd, POLLIN, left > 0 ? static_cast<int>(left) : 0) != 1) {
        std::fprintf(stderr, "Stream::recv: no input for %d ms inside a record\n", s_timeout_ms);
        return -1;
    }
    int n = recv(static_cast<char*>(buf), len);
    if (n <= 0)
        return -1;
    s_read += static_cast<unsigned long>(n);
    // Read-ahead may already include the start of the next record, hence the allowance: with the
    // default s_maxrec the limit is 16777216 + 4000 = 16781216 bytes.
    if (s_read > static_cast<unsigned long>(s_maxrec) + kRecBuf) {
        std::fprintf(stderr, "Stream::recv: record longer than %u bytes\n", s_maxrec);
        return -1;
    }
    return n;
}

bool Stream::fill_whole()
{
    // Bounded per call, so one busy peer cannot keep the loop to itself.
    char buf[16384];
    // At most 16 * 16384 = 262144 bytes are taken per call.
    for (int i = 0; i < 16; ++i) {
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            s_in.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
    return true;
}

// Walks the fragment marks without consuming anything. The top bit of a mark flags the last
// fragment and the low 31 bits give its length: a mark of 0x80000008 with its 8 bytes present
// yields 12.
long Stream::whole_length() const
{
    size_t pos = 0;
    unsigned long body = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s_in.data()) + s_at;
    const size_t have = s_in.size() - s_at;
    while (pos + 4 <= have) {
        unsigned long mark = static_cast<unsigned long>(p[pos]) << 24 | p[pos + 1] << 16 |
                             p[pos + 2] << 8 | p[pos + 3];
        // Empty fragments add nothing to body, so the test on pos is what bounds a run of them.
        body += mark & 0x7fffffffUL;
        // Judged by what the marks announce, before any of it is held.
        if (body > s_maxrec || pos > static_cast<size_t>(s_maxrec) + kRecBuf)
            return -1;
        pos += 4 + (mark & 0x7fffffffUL);
        if (pos > have)
            return 0;
        if (mark & 0x80000000UL)
            return static_cast<long>(pos);
    }
    return 0;
}

int Stream::recv_whole(xdrproc_t proc, void* obj)
{
    if (fd < 0)
        return -1;
    // The socket is read only while no whole record waits here, so what
    // is held stays within one record and one read.
    long len = whole_length();
    bool open = true;
    if (len == 0) {
        // Bytes already decoded are dropped only here, where at most an incomplete record is left
        // to move to the front.
        if (s_at) {
            s_in.erase(0, s_at);
            s_at = 0;
        }
        open = fill_whole();
        len = whole_length();
    }
    if (len < 0) {
        std::fprintf(stderr, "Stream::recv: record longer than %u bytes\n", s_maxrec);
        return -1;
    }
    long long now = sockops::now_ms();
    if (len == 0) {
        // A closed connection matters only now: whole records that arrived before the close are
        // still decoded first.
        if (!open)
            return -1;
        // Nothing is held, so no record has begun; an idle peer must not run into the time limit.
        if (s_in.size() == s_at) {
            s_deadline = 0;
            return kPending;
        }
        // Set when the first bytes of a record are seen and not moved by later ones, so trickling
        // does not buy time.
        if (!s_deadline)
            s_deadline = now + s_timeout_ms;
        if (now < s_deadline)
            return kPending;
        std::fprintf(stderr, "Stream::recv: no input for %d ms inside a record\n", s_timeout_ms);
        return -1;
    }
    std::string rec;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s_in.data()) + s_at;
    // Joins the fragments without their marks, as the memory decoder needs one unbroken run:
    // fragments of 8 and 4 bytes take 20 in s_in and 12 in rec.
    for (long pos = 0; pos < len;) {
        unsigned long n = (static_cast<unsigned long>(p[pos]) << 24 | p[pos + 1] << 16 |
                           p[pos + 2] << 8 | p[pos + 3]) &
                          0x7fffffffUL;
        rec.append(s_in, s_at + static_cast<size_t>(pos) + 4, n);
        pos += 4 + static_cast<long>(n);
    }
    // The record counts as consumed before it is decoded, even if decoding fails. Bytes behind it
    // belong to a later record, which gets a fresh deadline.
    s_at += static_cast<size_t>(len);
    s_deadline = s_in.size() == s_at ? 0 : now + s_timeout_ms;
    XDR x;
    xdrmem_create(&x, rec.empty() ? nullptr : &rec[0], static_cast<u_int>(rec.size()), XDR_DECODE);
    bool ok = proc(&x, obj);
    xdr_destroy(&x);
    if (!ok)
        return -1;
    // A partial record answers 0, not 1: the descriptor will become readable for its remaining
    // bytes.
    return whole_length() > 0 ? 1 : 0;
}

bool Stream::stalled(long long now) const
{
    // A whole record still waiting to be decoded is not the peer's delay, so it does not count
    // however old the deadline is.
    return s_whole && s_in.size() > s_at && s_deadline && now >= s_deadline && whole_length() == 0;
}
