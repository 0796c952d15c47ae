/*
 * Plays both server sides of an RPC lookup over loopback UDP and offers helpers to build, send and
 * take apart the datagrams. One thread polls both sockets: a binder request is counted and may be
 * answered with the registry's port, while a registry call has its arguments stored and may get
 * the preset result. Words are kept in host order and converted only on sending and receiving. The
 * mutex covers the stored calls and the preset answer, which the test's thread shares with the
 * serving one.
 */
#include "conf/tests/FakeRpcHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace conftest {

namespace {

// A failed receive (n below 0) gives no words, and trailing bytes short of a word are dropped: 10
// bytes give 2 words.
std::vector<uint32_t> to_host(const char* buf, ssize_t n)
{
    std::vector<uint32_t> w(static_cast<size_t>(n > 0 ? n / 4 : 0));
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t v;
        std::memcpy(&v, buf + i * 4, 4);
        w[i] = ntohl(v);
    }
    return w;
}

void send_words(int fd, const sockaddr_in& to, const std::vector<uint32_t>& w)
{
    std::vector<uint32_t> net(w.size());
    for (size_t i = 0; i < w.size(); ++i)
        net[i] = htonl(w[i]);
    sendto(fd, net.data(), net.size() * 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::vector<uint32_t> accepted(uint32_t xid, const std::vector<uint32_t>& result)
{
    std::vector<uint32_t> r = {xid, 1, 0, 0, 0, 0};
    r.insert(r.end(), result.begin(), result.end());
    return r;
}

// Words of the call header: xid, call, version 2, program, version,
// procedure, credentials and verifier (flavour, length, body each).
size_t args_at(const std::vector<uint32_t>& w)
{
    // Word 7 is the credentials' length in bytes, rounded up to whole words. With empty
    // credentials and verifier, at goes from 7 to 9, the verifier's length, and then to 10, the
    // first argument. A header that is cut short yields w.size(), so the caller gets an empty
    // argument list.
    if (w.size() < 8)
        return w.size();
    size_t at = 7;
    uint32_t cred = (w[at] + 3) / 4;
    at += 1 + cred + 1;
    if (at >= w.size())
        return w.size();
    at += 1 + (w[at] + 3) / 4;
    return at > w.size() ? w.size() : at;
}

}  // namespace

// The port is left 0 for bind, so the system picks a free one and getsockname tells which. The
// caller closes the socket; *port is untouched on failure.
int bound_loopback(int type, unsigned short* port)
{
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return fd;
}

FakeRpcHost::FakeRpcHost(bool binder_answers) : binder_answers_(binder_answers)
{
    binder_ = bound_loopback(SOCK_DGRAM, &binder_port_);
    registry_ = bound_loopback(SOCK_DGRAM, &registry_port_);
    // Started last, when both sockets and ports are set, because serve() reads them without the
    // lock.
    thread_ = std::thread([this] { serve(); });
}

FakeRpcHost::~FakeRpcHost()
{
    // The thread must have ended before the sockets it polls are closed. It sees stop_ after at
    // most one 50 ms poll if no datagrams arrive.
    stop_ = true;
    thread_.join();
    close(binder_);
    close(registry_);
}

// An empty result still turns answering on: the reply is then a bare success header.
void FakeRpcHost::answer_with(const std::vector<uint32_t>& result)
{
    std::lock_guard<std::mutex> l(mu_);
    answer_ = true;
    result_ = result;
}

std::vector<std::vector<uint32_t>> FakeRpcHost::calls()
{
    std::lock_guard<std::mutex> l(mu_);
    return calls_;
}

void FakeRpcHost::serve()
{
    while (!stop_) {
        pollfd fds[2] = {{binder_, POLLIN, 0}, {registry_, POLLIN, 0}};
        if (poll(fds, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            char buf[9000];
            sockaddr_in from{};
            socklen_t flen = sizeof from;
            ssize_t n =
                recvfrom(fds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
            std::vector<uint32_t> w = to_host(buf, n);
            if (w.empty())
                continue;
            if (i == 0) {
                ++binder_requests_;
                if (binder_answers_)
                    send_words(binder_, from, accepted(w[0], {registry_port_}));
                continue;
            }
            // The call is stored before the reply goes out, and the lock is held over both, so a
            // client that has its reply will find the call in calls().
            std::lock_guard<std::mutex> l(mu_);
            calls_.emplace_back(w.begin() + static_cast<long>(args_at(w)), w.end());
            if (answer_)
                send_words(registry_, from, accepted(w[0], result_));
        }
    }
}

std::vector<uint32_t> rpc_call_words(uint32_t xid, uint32_t prog, uint32_t vers, uint32_t proc,
                                     const std::vector<uint32_t>& args)
{
    std::vector<uint32_t> w = {xid, 0, 2, prog, vers, proc, 0, 0, 0, 0};
    w.insert(w.end(), args.begin(), args.end());
    return w;
}

// The verifier must be empty, which fixes the status at word 5 and the results from word 6. out is
// written only on success and may then be empty.
bool rpc_reply_result(const std::vector<uint32_t>& reply, uint32_t xid, std::vector<uint32_t>* out)
{
    // xid, reply, accepted, verifier (flavour, length), success.
    if (reply.size() < 6 || reply[0] != xid || reply[1] != 1 || reply[2] != 0 || reply[4] != 0 ||
        reply[5] != 0)
        return false;
    out->assign(reply.begin() + 6, reply.end());
    return true;
}

// A timeout and a socket that could not be made both give an empty vector.
std::vector<uint32_t> udp_exchange(unsigned short port, const std::vector<uint32_t>& words, int ms)
{
    unsigned short mine = 0;
    int fd = bound_loopback(SOCK_DGRAM, &mine);
    if (fd < 0)
        return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    send_words(fd, to, words);
    std::vector<uint32_t> r;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) == 1) {
        char buf[9000];
        r = to_host(buf, recv(fd, buf, sizeof buf, 0));
    }
    close(fd);
    return r;
}

// "hello" becomes 5, 0x68656c6c, 0x6f000000; an empty text is the single word 0. The unsigned char
// cast keeps bytes above 127 from spreading sign bits into the word.
std::vector<uint32_t> xdr_text_words(const char* text)
{
    size_t n = std::strlen(text);
    std::vector<uint32_t> w = {static_cast<uint32_t>(n)};
    for (size_t i = 0; i < n; i += 4) {
        uint32_t v = 0;
        for (size_t j = 0; j < 4; ++j)
            v = v << 8 | (i + j < n ? static_cast<unsigned char>(text[i + j]) : 0);
        w.push_back(v);
    }
    return w;
}

}  // namespace conftest
