#ifndef CONF_TESTS_FAKERPCHOST_H
#define CONF_TESTS_FAKERPCHOST_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace conftest {

// A binder and a registry on loopback UDP, written by hand: the binder
// answers a port request with the registry's port (or stays silent), the
// registry keeps the words of every call and answers with a set reply
// (or stays silent). The client is pointed at the binder with
// registry_set_binder_port.
class FakeRpcHost {
public:
    explicit FakeRpcHost(bool binder_answers);
    ~FakeRpcHost();
    FakeRpcHost(const FakeRpcHost&) = delete;
    FakeRpcHost& operator=(const FakeRpcHost&) = delete;

    unsigned short binder_port() const { return binder_port_; }
    // Result words of the registry's answer; none: it stays silent.
    void answer_with(const std::vector<uint32_t>& result);
    // The argument words of each call the registry got, after the header.
    std::vector<std::vector<uint32_t>> calls();
    int binder_requests() const { return binder_requests_; }

private:
    void serve();

    int binder_ = -1;
    int registry_ = -1;
    unsigned short binder_port_ = 0;
    unsigned short registry_port_ = 0;
    bool binder_answers_;
    std::atomic<int> binder_requests_{0};
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    bool answer_ = false;
    std::vector<uint32_t> result_;
    std::vector<std::vector<uint32_t>> calls_;
    std::thread thread_;
};

// An ONC RPC call datagram without credentials, and the accepted reply's
// result words of one (empty unless it was accepted with success).
std::vector<uint32_t> rpc_call_words(uint32_t xid, uint32_t prog, uint32_t vers, uint32_t proc,
                                     const std::vector<uint32_t>& args);
bool rpc_reply_result(const std::vector<uint32_t>& reply, uint32_t xid, std::vector<uint32_t>* out);
// Sends words to 127.0.0.1:port and waits up to ms for the answer.
std::vector<uint32_t> udp_exchange(unsigned short port, const std::vector<uint32_t>& words, int ms);
// A socket of the type (SOCK_DGRAM, SOCK_STREAM) bound to a free port of
// 127.0.0.1, the port in *port; -1 on failure.
int bound_loopback(int type, unsigned short* port);
// Words of an XDR string: its length, then the text padded to whole words.
std::vector<uint32_t> xdr_text_words(const char* text);

}  // namespace conftest

#endif
