// Waits on the network that must not hold the loop up, each in a network
// and mount namespace of the test's own: the name of a participant's
// address with a resolver that never answers, and the stream connection
// to a participant whose host drops the request.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/ConfChnl.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/NameLookup.h"
#include "conf/Registry.h"
#include "conf/tests/FakeRpcHost.h"
#include "conf/tests/LimitClient.h"
#include "net/SockOps.h"
#include "net/Tcp.h"
#include "net/UniStr.h"
#include "net/tests/Netns.h"
#include "tests/harness/Process.h"

namespace {

const char kChildFlag[] = "LUMENOVID_SILENT_RESOLVER_CHILD";
const char kDialFlag[] = "LUMENOVID_SILENT_PEER_CHILD";

// Runs this test binary again on filter in a network and mount namespace
// of its own, with flag set; the child's output.
harness::Result run_child(const char* flag, const char* filter)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    const char* path = getenv("PATH");
    return harness::run(
        {"/usr/bin/unshare", "--mount", "--net", "--propagation", "private", self,
         std::string("--gtest_filter=") + filter},
        {std::string(flag) + "=1", std::string("PATH=") + (path ? path : "/usr/bin:/bin")}, 60000);
}

// A file of the given text bound over path in this mount namespace.
bool cover(const char* path, const std::string& text)
{
    char tmp[] = "/tmp/coverXXXXXX";
    int fd = mkstemp(tmp);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok && mount(tmp, path, nullptr, MS_BIND, nullptr) == 0;
}

// The resolver of this mount namespace becomes a server on loopback that
// takes the questions and never answers them; its socket, or -1.
int silent_resolver()
{
    int dns = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(53);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (dns < 0 || bind(dns, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
        !cover("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n") ||
        !cover("/etc/nsswitch.conf", "hosts: files dns\n"))
        return -1;
    return dns;
}

// Runs in the child only: the namespaces are made by its parent below.
TEST(SilentResolverChild, DomainDecisionComesWithinItsBound)
{
    if (!getenv(kChildFlag))
        GTEST_SKIP() << "run by SilentResolver.DomainDecisionComesWithinItsBound";
    ASSERT_EQ(0, system("/usr/sbin/ip link set lo up"));
    int dns = silent_resolver();
    ASSERT_GE(dns, 0);

    std::string name;
    EXPECT_EQ(NAME_LATE, name_of_address("198.18.7.7", 300, &name));

    char site[] = "/tmp/siteXXXXXX";
    int fd = mkstemp(site);
    ASSERT_GE(fd, 0);
    std::string text = "LumenoVideo.DomainBases: none\nLumenoVideo.ExceptDomains: good.example\n";
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);

    LimitClient c;
    ASSERT_EQ(0, c.resource(site));
    c.make_me();
    UniStr* mgr = c.manager();
    ASSERT_NE(nullptr, mgr);
    Msg add(M_ADDUSER);
    add.add(AT_USER, AT_LIST,
            av_create(AT_LOGIN, AT_STRING, "ann", AT_HOST, AT_STRING, "198.18.7.7", 0), 0);
    ASSERT_EQ(0, add.send(mgr));
    Msg next(M_DISPLAY);
    next.add(AT_TEXT, AT_STRING, "next", 0);
    ASSERT_EQ(0, next.send(mgr));

    // The resolver would give up after ten seconds; the decision comes
    // after the bound of one, as for an address used directly.
    ASSERT_TRUE(c.run_until_decided(5000)) << "no decision";
    c.run_for(300);
    ASSERT_EQ(1u, c.decisions.size());
    EXPECT_EQ(0, c.decisions[0].limited);
    EXPECT_GT(c.decisions[0].ticks_before, 5) << "the timers stopped while the name was out";
    EXPECT_EQ(1u, c.decisions[0].events_before) << "a message overtook the decision";
    EXPECT_EQ((std::vector<int>{CE_USER_ADDED, CE_MESSAGE}), c.events);
    unlink(site);
    close(dns);
}

TEST(SilentResolver, DomainDecisionComesWithinItsBound)
{
    NETNS_REQUIRED();
    if (access("/usr/bin/unshare", X_OK) != 0 || access("/usr/sbin/ip", X_OK) != 0)
        GTEST_SKIP() << "unshare or ip missing";
    harness::Result r = run_child(kChildFlag, "SilentResolverChild.*");
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test")) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("no name for 198.18.7.7 within 1000 ms")) << r.err;
}

// A participant that counts its ticks and what the manager said until a
// connect's outcome came.
class DialClient : public LimitClient {
public:
    void connect_done(ConfUser* u, int chnl, int result) override
    {
        done.push_back(Done{PollClient::key_of(u), chnl, result, ticks, events.size()});
        stop = true;
    }
    struct Done {
        std::string who;
        int chnl;
        int result;
        int ticks_before;
        size_t events_before;
    };
    std::vector<Done> done;
};

// A listening TCP socket on loopback; its port in *port.
int listener(unsigned short* port)
{
    int s = conftest::bound_loopback(SOCK_STREAM, port);
    return s >= 0 && listen(s, 4) == 0 ? s : -1;
}

// The registry's answer for a channel: the address text and the kind.
std::vector<uint32_t> endpoint_words(const std::string& addr, uint32_t kind)
{
    std::vector<uint32_t> w = {1, AT_ADDR, AT_STRING};
    for (uint32_t x : conftest::xdr_text_words(addr.c_str()))
        w.push_back(x);
    for (uint32_t x :
         {1u, static_cast<uint32_t>(AT_PROTO), static_cast<uint32_t>(AT_INTEGER), kind, 0u})
        w.push_back(x);
    return w;
}

// Runs in the child only. The still channel's endpoint of a participant
// is taken, refused, dropped without a word by its host's filter, or a
// name the resolver never answers for: the loop serves its timers and
// the manager while the connection is out, and a dropped request fails
// within its bound as a refused one does.
TEST(SilentPeerChild, StillChannelConnectHoldsNothingUp)
{
    if (!getenv(kDialFlag))
        GTEST_SKIP() << "run by SilentPeer.StillChannelConnectHoldsNothingUp";
    ASSERT_EQ(0, system("/usr/sbin/ip link set lo up"));
    unsigned short open_port = 0, dropped_port = 0, closed_port = 0;
    int taker = listener(&open_port);
    int dropped = listener(&dropped_port);
    int gone = listener(&closed_port);
    ASSERT_GE(taker, 0);
    ASSERT_GE(dropped, 0);
    ASSERT_GE(gone, 0);
    close(gone);
    std::string rule =
        "/usr/sbin/nft add table ip lvt && "
        "/usr/sbin/nft add chain ip lvt in '{ type filter hook input priority 0; }' && "
        "/usr/sbin/nft add rule ip lvt in tcp dport " +
        std::to_string(dropped_port) + " drop";
    ASSERT_EQ(0, system(rule.c_str()));
    {
        // Where nothing runs off the loop, the connect there has the
        // same bound.
        Tcp t;
        t.t_connect_ms = 300;
        EXPECT_EQ(-1, t.clnt_create(("127.0.0.1/" + std::to_string(dropped_port)).c_str(), -1));
        EXPECT_EQ(-1, t.fd);
    }

    // A name handed back by the registry is looked up off the loop too,
    // by a resolver that never answers.
    int dns = silent_resolver();
    ASSERT_GE(dns, 0);

    conftest::FakeRpcHost host(true);
    registry_set_binder_port(host.binder_port());
    struct Case {
        const char* what;
        const char* host;
        unsigned short port;
        int result;
        bool held;  // the outcome takes its bound
    } cases[] = {
        {"taken", "127.0.0.1", open_port, 0, false},
        {"refused", "127.0.0.1", closed_port, -1, false},
        {"dropped", "127.0.0.1", dropped_port, -1, true},
        {"unanswered name", "stills.example", open_port, -1, true},
    };
    for (const Case& k : cases) {
        host.answer_with(
            endpoint_words(std::string(k.host) + "/" + std::to_string(k.port), CP_TCP));
        DialClient c;
        c.make_me();
        UniStr* mgr = c.manager();
        ASSERT_NE(nullptr, mgr);
        c.chnlist.append(new ConfChnl(&c, 1));
        Msg m(M_ADDUSER);
        m.add(AT_USER, AT_LIST,
              av_create(AT_LOGIN, AT_STRING, "ann", AT_HOST, AT_STRING, "127.0.0.1", 0), 0);
        ConfUser* ann = new ConfUser(&c, &m, 1);
        // Both sides at level 2: "me" sorts after "ann" and opens the stream.
        ann->u_level = 2;
        c.usrlist.append(ann);

        ASSERT_EQ(1, ann->connect(1)) << k.what;
        Msg said(M_DISPLAY);
        said.add(AT_TEXT, AT_STRING, "meanwhile", 0);
        ASSERT_EQ(0, said.send(mgr));
        c.run_for(10000);
        ASSERT_EQ(1u, c.done.size()) << k.what << ": no outcome within the bound";
        EXPECT_EQ("ann@127.0.0.1", c.done[0].who) << k.what;
        EXPECT_EQ(1, c.done[0].chnl) << k.what;
        EXPECT_EQ(k.result, c.done[0].result) << k.what;
        EXPECT_EQ(k.result == 0, ann->find_net(1) != nullptr) << k.what;
        if (k.held) {
            EXPECT_GT(c.done[0].ticks_before, 10) << k.what << ": the timers stopped meanwhile";
            EXPECT_EQ(1u, c.done[0].events_before) << k.what << ": the manager was not heard";
        }
        if (k.result == 0) {
            // The greeting of a connection made off the loop still comes.
            ASSERT_EQ(1, sockops::wait_ready(taker, POLLIN, 2000));
            int s = accept(taker, nullptr, nullptr);
            ASSERT_GE(s, 0);
            char b = 1;
            ASSERT_EQ(1, sockops::wait_ready(s, POLLIN, 2000));
            EXPECT_EQ(1, read(s, &b, 1));
            EXPECT_EQ(0, b);
            close(s);
        }
    }
    registry_set_binder_port(PMAPPORT);
    close(taker);
    close(dropped);
    close(dns);
}

TEST(SilentPeer, StillChannelConnectHoldsNothingUp)
{
    NETNS_REQUIRED();
    for (const char* p : {"/usr/bin/unshare", "/usr/sbin/ip", "/usr/sbin/nft"})
        if (access(p, X_OK) != 0)
            GTEST_SKIP() << p << " missing";
    harness::Result r = run_child(kDialFlag, "SilentPeerChild.*");
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test")) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("no address for stills.example within 1000 ms"))
        << r.err;
}

}  // namespace
