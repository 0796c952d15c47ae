/*
 * Runs the interface listing inside test namespaces, where the set of interfaces and addresses is
 * known exactly. foreachinterface calls a function for each interface and counts the calls that
 * return success; add_interface is the function that builds the chain the tests inspect. The cases
 * cover a crowded host, the caller's own socket and a resolver that stays silent. Each test enters
 * its namespace before listing, because the result depends on where the socket is opened.
 */
#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>

#include "net/IPaddr.h"
#include "net/Intface.h"
#include "net/tests/Netns.h"
#include "net/tests/SilentResolver.h"

namespace {

// A set hides duplicates, so the first test also compares the length of the chain.
std::set<std::string> names(Intface* chain)
{
    std::set<std::string> s;
    for (ListNode* p = chain; p; p = p->next)
        s.insert(static_cast<Intface*>(p)->if_name);
    return s;
}

int count_chain(Intface* chain)
{
    int n = 0;
    for (ListNode* p = chain; p; p = p->next)
        ++n;
    return n;
}

// More interfaces than a fixed configuration buffer of 1024 bytes holds,
// each with an address that has no host name.
TEST(Intface, SeesEveryInterfaceOfACrowdedHost)
{
    NETNS_REQUIRED();
    nettest::Netns ns;
    ASSERT_TRUE(ns.ok());
    // 20 pairs make 40 interfaces. On 64-bit Linux an ifreq takes 40 bytes, so the list needs 1600
    // bytes and cannot fit in 1024.
    const int pairs = 20;
    std::string batch;
    std::set<std::string> want;
    for (int i = 0; i < pairs; ++i) {
        std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
        // Pair i gets host numbers 2i+1 and 2i+2: 1 and 2 for the first pair, 39 and 40 for the
        // last, with no number used twice.
        std::string aa = "198.18.100." + std::to_string(2 * i + 1);
        std::string ba = "198.18.100." + std::to_string(2 * i + 2);
        batch += "link add " + a + " type veth peer name " + b + "\n";
        batch += "addr add " + aa + "/32 dev " + a + "\n";
        batch += "addr add " + ba + "/32 dev " + b + "\n";
        batch += "link set " + a + " up\nlink set " + b + " up\n";
        want.insert(aa);
        want.insert(ba);
    }
    // down0 has an address but is not brought up, so only its state can keep it out of the result.
    batch +=
        "link add down0 type veth peer name down1\n"
        "addr add 198.18.101.1/32 dev down0\n";
    ASSERT_TRUE(ns.ip_batch(batch));

    nettest::Enter in(ns);
    ASSERT_TRUE(in.ok());
    Intface* chain = nullptr;
    EXPECT_EQ(foreachinterface(-1, add_interface, &chain), 2 * pairs);
    EXPECT_EQ(count_chain(chain), 2 * pairs);
    // Down and loopback interfaces are left out; names fall back to the
    // dotted address.
    EXPECT_EQ(names(chain), want);
    for (ListNode* p = chain; p; p = p->next) {
        Intface* i = static_cast<Intface*>(p);
        char buf[32];
        // The name is the bare dotted address, while mkname adds the port, which is 0 for an
        // interface.
        EXPECT_EQ(std::string(i->if_addr->mkname(buf, sizeof buf)), std::string(i->if_name) + "/0");
        EXPECT_TRUE(i->if_flags & IFF_UP);
    }
    delete chain;
}

TEST(Intface, CountsOnlyCallsThatSucceedAndKeepsCallersSocket)
{
    NETNS_REQUIRED();
    nettest::Link link;
    ASSERT_TRUE(link.ok());
    nettest::Enter in(link.a);
    ASSERT_TRUE(in.ok());

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    int calls = 0;
    auto every_call = [](int, ifreq*, void* n) {
        ++*static_cast<int*>(n);
        return 0;
    };
    auto never = [](int, ifreq*, void*) { return -1; };
    // Loopback is visited here but missing from the count of 1 below, so it is add_interface that
    // turns it down, not the walk.
    EXPECT_EQ(foreachinterface(fd, every_call, &calls), 2);  // lo and v0
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(foreachinterface(fd, never, nullptr), 0);

    Intface* chain = nullptr;
    EXPECT_EQ(foreachinterface(fd, add_interface, &chain), 1);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(std::string(chain->if_name), link.addr_a);
    ASSERT_NE(chain->if_brdaddr, nullptr);
    char buf[32];
    std::string brd = chain->if_brdaddr->mkname(buf, sizeof buf);
    EXPECT_EQ(brd, link.addr_a.substr(0, link.addr_a.size() - 1) + "255/0");
    delete chain;
    EXPECT_EQ(close(fd), 0);  // still ours to close
}

// A host whose resolver takes every question and answers none: its
// interfaces are listed without a question to it.
TEST(Intface, AsksTheResolverNothing)
{
    NETNS_REQUIRED();
    nettest::Link link;
    ASSERT_TRUE(link.ok());
    nettest::SilentRun run = nettest::beside_a_silent_resolver(link.a, [&link] {
        Intface* chain = nullptr;
        foreachinterface(-1, add_interface, &chain);
        // The name is compared before the chain is deleted, as if_name belongs to the chain.
        // Exactly one entry is accepted.
        bool named = chain && !chain->next && std::string(chain->if_name) == link.addr_a;
        delete chain;
        return named ? 0 : 1;
    });
    if (!run.unavailable.empty())
        GTEST_SKIP() << run.unavailable;
    // Both checks matter: a right name could still have cost a question, and silence alone would
    // not show that the listing worked.
    EXPECT_FALSE(run.asked);
    EXPECT_EQ(run.status, 0);
}

}  // namespace
