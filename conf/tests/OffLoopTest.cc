// Waits on the network that must not hold the loop up: the name of a
// participant's address, with a resolver that never answers, asked in a
// network and mount namespace of the test's own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/Msg.h"
#include "conf/NameLookup.h"
#include "conf/tests/LimitClient.h"
#include "net/UniStr.h"
#include "net/tests/Netns.h"
#include "tests/harness/Process.h"

namespace {

const char kChildFlag[] = "LUMENOVID_SILENT_RESOLVER_CHILD";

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

// Runs in the child only: the namespaces are made by its parent below.
TEST(SilentResolverChild, DomainDecisionComesWithinItsBound)
{
    if (!getenv(kChildFlag))
        GTEST_SKIP() << "run by SilentResolver.DomainDecisionComesWithinItsBound";
    ASSERT_EQ(0, system("/usr/sbin/ip link set lo up"));
    // The server takes the questions and never answers them.
    int dns = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(53);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(dns, reinterpret_cast<sockaddr*>(&sin), sizeof sin));
    ASSERT_TRUE(cover("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n"));
    ASSERT_TRUE(cover("/etc/nsswitch.conf", "hosts: files dns\n"));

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
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const char* path = getenv("PATH");
    harness::Result r = harness::run(
        {"/usr/bin/unshare", "--mount", "--net", "--propagation", "private", self,
         "--gtest_filter=SilentResolverChild.*"},
        {std::string(kChildFlag) + "=1", std::string("PATH=") + (path ? path : "/usr/bin:/bin")},
        30000);
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test")) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("no name for 198.18.7.7 within 1000 ms")) << r.err;
}

}  // namespace
