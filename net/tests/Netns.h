#ifndef NET_TESTS_NETNS_H
#define NET_TESTS_NETNS_H

#include <string>
#include <vector>

namespace nettest {

// A network namespace made for one test, named uniquely for this process
// so that parallel test programs never meet, and removed with everything
// in it when the object goes. Namespaces left behind by a test program
// that died are removed when the next one starts.
class Netns {
public:
    Netns();
    ~Netns();
    Netns(const Netns&) = delete;
    Netns& operator=(const Netns&) = delete;

    // Why namespaces cannot be used here, or empty when they can.
    static std::string unavailable();

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    // Runs "ip -n NAME args..."; true on success.
    bool ip(const std::vector<std::string>& args);
    // Runs "ip -n NAME -batch -" with the given command lines.
    bool ip_batch(const std::string& lines);

private:
    std::string name_;
    bool ok_ = false;
};

// Moves the calling thread into a namespace until destroyed. Sockets
// opened meanwhile stay in that namespace.
class Enter {
public:
    explicit Enter(const Netns& ns);
    ~Enter();
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;
    bool ok() const { return ok_; }

private:
    int home_ = -1;
    bool ok_ = false;
};

// Two namespaces joined by a veth pair "v0" in a and "v1" in b, addresses
// 198.18.N.1/24 and 198.18.N.2/24, up, with a multicast route on the link.
struct Link {
    Link();
    bool ok() const { return ok_; }
    Netns a;
    Netns b;
    std::string addr_a;
    std::string addr_b;

private:
    bool ok_ = false;
};

}  // namespace nettest

// Skips the test unless namespaces can be made here.
#define NETNS_REQUIRED()                                                \
    do {                                                                \
        std::string why_ = nettest::Netns::unavailable();               \
        if (!why_.empty())                                              \
            GTEST_SKIP() << "network namespace test skipped: " << why_; \
    } while (0)

#endif
