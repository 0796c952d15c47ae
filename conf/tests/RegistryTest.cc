/*
 * Tests the registry client from several sides. RegistryService and RegistryServiceWire talk to
 * the real service on loopback and skip when it cannot be had; RegistryWire turns the client to a
 * hand-written host by changing the binder port; RegistryXdr feeds the decoder from memory. The
 * real registry is shared with other processes, so published keys carry the pid of the test,
 * counts pass over foreign entries, and what was published is withdrawn at the end.
 */
#include <arpa/inet.h>
#include <rpc/pmap_clnt.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "conf/Registry.h"
#include "conf/tests/FakeRpcHost.h"
#include "conf/tests/Services.h"
#include "net/SockOps.h"
#include "net/tests/Netns.h"
#include "net/tests/SilentResolver.h"

namespace {

// The address is in network byte order, the form the registry calls are given throughout these
// tests.
unsigned long loopback()
{
    return htonl(INADDR_LOOPBACK);
}

// A key as the conference code publishes it, unique to this test process.
Attribute* key(const char* login, int chnl)
{
    // The arguments are triples of id, type and value, closed by a 0. They are variadic, so the
    // pid is cast to the int that AT_INTEGER stands for here.
    return av_create(AT_PROGNAME, AT_STRING, "RegistryTest", AT_LOGIN, AT_STRING, login, AT_CHANNEL,
                     AT_INTEGER, chnl, AT_PID, AT_INTEGER, static_cast<int>(getpid()), 0);
}

int count_mine(Registry* list)
{
    int n = 0;
    // av_find() hands an integer value back in the pointer itself, so the pid is widened to a
    // pointer for the comparison. Entries of other processes do not match and are not counted.
    for (Registry* r = list; r; r = r->r_next)
        if (av_find(r->r_entry.e_key, AT_PID, nullptr) ==
            reinterpret_cast<void*>(static_cast<intptr_t>(getpid())))
            ++n;
    return n;
}

class RegistryService : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running.
    void SetUp() override { REGISTRY_REQUIRED(); }
    void TearDown() override
    {
        // Withdraws whatever the test published under this pid, even after a failed assertion; the
        // next test counts on starting with none.
        unsigned long a = loopback();
        registry_unsetp(&a, getpid());
    }
};

TEST_F(RegistryService, FullKeyFindsOneEntryPartialKeyCountsSeveral)
{
    unsigned long a = loopback();
    // Channel 0 gets port 98 and channel 1 port 99, so the value read back shows which entry
    // answered.
    for (int ch = 0; ch < 2; ++ch) {
        Attribute* k = key("alice", ch);
        Attribute* v = av_create(AT_ADDR, AT_STRING, ch ? "1.2.3.4/99" : "1.2.3.4/98", AT_PROTO,
                                 AT_INTEGER, ch ? 1 : 2, 0);
        EXPECT_TRUE(registry_set(&a, k, v));
        av_destroy(k);
        av_destroy(v);
    }
    Attribute* k1 = key("alice", 1);
    Attribute* got = registry_get(&a, k1);
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ("1.2.3.4/99", static_cast<char*>(av_find(got, AT_ADDR, nullptr)));
    av_destroy(got);
    EXPECT_TRUE(registry_exist(&a, k1));

    // set with an equal key replaces the value.
    Attribute* v2 = av_create(AT_ADDR, AT_STRING, "5.6.7.8/1", 0);
    EXPECT_TRUE(registry_set(&a, k1, v2));
    got = registry_get(&a, k1);
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ("5.6.7.8/1", static_cast<char*>(av_find(got, AT_ADDR, nullptr)));
    av_destroy(got);
    av_destroy(v2);

    // Login and channel are left out, so the entries of both channels match.
    Attribute* partial = av_create(AT_PROGNAME, AT_STRING, "RegistryTest", AT_PID, AT_INTEGER,
                                   static_cast<int>(getpid()), 0);
    Registry* m = registry_match(&a, partial);
    // Two, not three: the second registry_set() on channel 1 replaced its entry and added none.
    EXPECT_EQ(2, count_mine(m));
    registry_freelist(m);
    Registry* d = registry_dump(&a);
    EXPECT_EQ(2, count_mine(d));
    registry_freelist(d);

    // Same type matters: the login as an integer matches nothing.
    Attribute* wrong =
        av_create(AT_LOGIN, AT_INTEGER, 5, AT_PID, AT_INTEGER, static_cast<int>(getpid()), 0);
    // The pid in this key is right, so the answer also shows that one matching element is not
    // enough.
    EXPECT_FALSE(registry_exist(&a, wrong));
    av_destroy(wrong);

    // Removes channel 1 alone. Channel 0 is still there for registry_unsetp() to remove, which is
    // why that call reports true.
    EXPECT_TRUE(registry_unset(&a, k1));
    EXPECT_EQ(nullptr, registry_get(&a, k1));
    EXPECT_TRUE(registry_unsetp(&a, getpid()));
    m = registry_match(&a, partial);
    EXPECT_EQ(0, count_mine(m));
    registry_freelist(m);
    av_destroy(partial);
    av_destroy(k1);
}

TEST_F(RegistryService, EntriesOfADeadProcessAreDropped)
{
    unsigned long a = loopback();
    Attribute* k = key("ghost", 0);
    Attribute* v = av_create(AT_ADDR, AT_STRING, "x", 0);
    // The child reports over this pipe that it has published. Without that, an empty look-up later
    // could mean that the entry was never there.
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    if (child == 0) {
        char ok = registry_set(&a, k, v) ? '1' : '0';
        // _exit() ends the copy of the test process without running its exit handlers or flushing
        // the output buffers it inherited.
        _exit(write(ready[1], &ok, 1) == 1 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    char ok = 0;
    EXPECT_EQ(1, read(ready[0], &ok, 1));
    EXPECT_EQ('1', ok);
    // Until it is reaped, a dead child keeps its pid as a zombie, and its process would still seem
    // to exist.
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    Attribute* got = nullptr;
    // Gives the registry about five seconds to notice, in 50 looks 100 ms apart. Each look returns
    // a list of its own, which is released before the next.
    for (int i = 0; i < 50 && (got = registry_get(&a, k)) != nullptr; ++i) {
        av_destroy(got);
        usleep(100000);
    }
    EXPECT_EQ(nullptr, got);
    // Nor may anyone publish for a process that is gone.
    EXPECT_FALSE(registry_setp(&a, child, k, v));
    EXPECT_EQ(nullptr, registry_get(&a, k));
    av_destroy(k);
    av_destroy(v);
}

TEST_F(RegistryService, VersionUniqueAndStartWhenRunning)
{
    unsigned long a = loopback();
    char* v = registry_version(&a);
    ASSERT_NE(nullptr, v);
    EXPECT_NE(nullptr, strstr(v, "Zuvazove_voz"));
    // The version string belongs to the caller and is released with free().
    free(v);
    unsigned long u1 = registry_unique(&a);
    unsigned long u2 = registry_unique(&a);
    EXPECT_NE(0u, u1);
    EXPECT_NE(u1, u2);
    // Starting a registry that already runs counts as success; ensure_registry() relies on this
    // each time it is called.
    EXPECT_EQ(0, registry_start());
}

TEST(RegistryClient, Host2AddrTakesDottedAddressesAsTheyAre)
{
    unsigned long a = 0;
    ASSERT_EQ(1, host2addr("10.1.2.3", &a));
    // The result is in network byte order, so it equals inet_addr() without conversion. The cast
    // drops the upper half where long has 64 bits.
    EXPECT_EQ(inet_addr("10.1.2.3"), static_cast<in_addr_t>(a));
    // The top-level name .invalid is reserved and never resolves.
    EXPECT_EQ(0, host2addr("no-such-host.invalid", &a));
    unsigned long self = 0;
    // A null name asks for the address of this host.
    EXPECT_EQ(1, host2addr(nullptr, &self));
    EXPECT_NE(0u, self);
}

// This host's own address is had without a question to the resolver,
// which may never answer, even when the hosts file lacks this host's name.
TEST(RegistryClient, ThisHostsAddressNeedsNoResolver)
{
    NETNS_REQUIRED();
    nettest::Netns ns;
    ASSERT_TRUE(ns.ok());
    // The lambda returns 0 when an address was had, in the manner of an exit status, and the check
    // on run.status below expects that 0. run.asked tells apart an address found locally from one
    // the resolver was asked for.
    nettest::SilentRun run = nettest::beside_a_silent_resolver(ns, [] {
        unsigned long self = 0;
        return host2addr(nullptr, &self) == 1 && self != 0 ? 0 : 1;
    });
    if (!run.unavailable.empty())
        GTEST_SKIP() << run.unavailable;
    EXPECT_FALSE(run.asked);
    EXPECT_EQ(run.status, 0);
}

// The binder of the hand-written host for the length of a test.
class RegistryWire : public ::testing::Test {
protected:
    // The binder port is shared by the whole process. Left changed, it would send later tests to a
    // host that is gone instead of the real binder.
    void TearDown() override { registry_set_binder_port(PMAPPORT); }
};

// The key procedures carry the bare list: the first element's id and
// type, its value, then a more-word per element. Only entries and results
// are optional data.
TEST_F(RegistryWire, KeyArgumentsGoOutAsABareList)
{
    conftest::FakeRpcHost host(true);
    // The host answers with the single word 0, which XDR reads as false or as absent optional
    // data.
    host.answer_with({0});
    registry_set_binder_port(host.binder_port());
    unsigned long a = loopback();
    Attribute* k = av_create(AT_PROGNAME, AT_STRING, "vid", AT_CHANNEL, AT_INTEGER, 3, 0);
    // The channel goes out first although it was given second. Its value 3 is followed by the
    // more-word 1; then comes "vid" as length 3 and the bytes 76 69 64, padded with a zero byte to
    // 0x76696400, and the word 0 ends the list.
    const std::vector<uint32_t> bare = {AT_CHANNEL, AT_INTEGER, 3,          1, AT_PROGNAME,
                                        AT_STRING,  3,          0x76696400, 0};
    struct Case {
        const char* proc;
        // Brings calls with different results to one signature; those that return a list release
        // it themselves.
        void (*call)(unsigned long*, Attribute*);
    } cases[] = {
        {"exist", [](unsigned long* a, Attribute* k) { registry_exist(a, k); }},
        {"get", [](unsigned long* a, Attribute* k) { av_destroy(registry_get(a, k)); }},
        {"unset", [](unsigned long* a, Attribute* k) { registry_unset(a, k); }},
        {"match", [](unsigned long* a, Attribute* k) { registry_freelist(registry_match(a, k)); }},
    };
    for (const Case& c : cases) {
        size_t before = host.calls().size();
        c.call(&a, k);
        std::vector<std::vector<uint32_t>> calls = host.calls();
        // Exactly one new call must have arrived, so that back() is the one just made.
        ASSERT_EQ(before + 1, calls.size()) << c.proc;
        EXPECT_EQ(bare, calls.back()) << c.proc;
    }
    // An entry keeps its optional-data lists.
    Attribute* v = av_create(AT_ADDR, AT_STRING, "x", 0);
    registry_setp(&a, 7, k, v);
    // Pid 7, then a presence word 1 and the key as above down to its closing 0, then another
    // presence word and the value: "x" is length 1 and 0x78000000.
    const std::vector<uint32_t> entry = {7,           1,         AT_CHANNEL, AT_INTEGER, 3, 1,
                                         AT_PROGNAME, AT_STRING, 3,          0x76696400, 0, 1,
                                         AT_ADDR,     AT_STRING, 1,          0x78000000, 0};
    EXPECT_EQ(entry, host.calls().back());
    av_destroy(v);
    av_destroy(k);
}

// Our registry reads the bare list and the flagged form older builds
// sent, and tells them apart by their first two words.
TEST(RegistryServiceWire, AnswersBareAndFlaggedKeys)
{
    REGISTRY_REQUIRED();
    unsigned long a = loopback();
    int pid = static_cast<int>(getpid());
    Attribute* k = av_create(AT_PROGNAME, AT_STRING, "RegKeyForms", AT_PID, AT_INTEGER, pid, 0);
    Attribute* v = av_create(AT_ADDR, AT_STRING, "x", 0);
    ASSERT_TRUE(registry_set(&a, k, v));
    av_destroy(k);
    av_destroy(v);

    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The test sends its own datagrams here, because the client library could not produce both key
    // forms. It therefore has to ask the binder for the port itself; 0 means not registered.
    unsigned short port = pmap_getport(&sin, REGISTRY_PROG, REGISTRY_VERS, IPPROTO_UDP);
    ASSERT_NE(0, port);

    auto bare_key = [](uint32_t p) {
        std::vector<uint32_t> w = {AT_PROGNAME, AT_STRING};
        std::vector<uint32_t> t = conftest::xdr_text_words("RegKeyForms");
        w.insert(w.end(), t.begin(), t.end());
        w.insert(w.end(), {1, AT_PID, AT_INTEGER, p, 0});
        return w;
    };
    auto flagged = [](std::vector<uint32_t> w) {
        // The flagged form is the bare list with a presence word 1 in front: the bare key opens
        // with AT_PROGNAME, AT_STRING, the flagged one with 1, AT_PROGNAME.
        w.insert(w.begin(), 1);
        return w;
    };
    // Only the pid differs from the published key, so a match would mean that the end of the list
    // was not read.
    uint32_t other = static_cast<uint32_t>(pid) + 1;
    struct Case {
        const char* what;
        std::vector<uint32_t> args;
        uint32_t exists;
    } cases[] = {
        {"bare", bare_key(static_cast<uint32_t>(pid)), 1},
        {"flagged", flagged(bare_key(static_cast<uint32_t>(pid))), 1},
        {"bare, another process", bare_key(other), 0},
        {"flagged, another process", flagged(bare_key(other)), 0},
        {"flagged empty: every entry matches", {0}, 1},
    };
    uint32_t xid = 0x5100;
    for (const Case& c : cases) {
        // A new transaction id for each call, so that a reply to an earlier one is not taken for
        // the answer to this one.
        ++xid;
        std::vector<uint32_t> reply = conftest::udp_exchange(
            port,
            conftest::rpc_call_words(xid, REGISTRY_PROG, REGISTRY_VERS, REGPROC_EXIST, c.args),
            5000);
        std::vector<uint32_t> result;
        ASSERT_TRUE(conftest::rpc_reply_result(reply, xid, &result)) << c.what;
        EXPECT_EQ(std::vector<uint32_t>{c.exists}, result) << c.what;
    }
    registry_unsetp(&a, getpid());
}

// A host whose binder never answers, or whose registry never answers,
// costs a bounded look-up its bound, not the RPC layer's minute.
TEST_F(RegistryWire, SilentHostsFailWithinTheBound)
{
    unsigned long a = loopback();
    Attribute* k = av_create(AT_CHANNEL, AT_INTEGER, 0, 0);
    struct Case {
        const char* what;
        bool binder_answers;
        RegReach reach;
    } cases[] = {
        {"silent binder", false, REG_NO_BINDER},
        {"silent registry", true, REG_MISSING},
    };
    for (const Case& c : cases) {
        // With binder_answers set, the binder replies and the silence comes from the registry
        // behind it, so the two cases stop at different stages.
        conftest::FakeRpcHost host(c.binder_answers);
        registry_set_binder_port(host.binder_port());
        long long t0 = sockops::now_ms();
        // A timed-out look-up gives null or false, just as one that finds nothing does;
        // registry_reach() is what tells which part was silent.
        EXPECT_EQ(nullptr, registry_get_within(&a, k, 1000)) << c.what;
        EXPECT_FALSE(registry_exist_within(&a, k, 1000)) << c.what;
        EXPECT_EQ(c.reach, registry_reach(&a, 1000)) << c.what;
        // Three bounded calls: well inside ten seconds, where one call
        // used to wait out the binder's sixty.
        EXPECT_LT(sockops::now_ms() - t0, 10000) << c.what;
        // At least one request for each of the calls: a failure is not remembered in place of
        // asking again. More are allowed, since a request may be repeated.
        EXPECT_GE(host.binder_requests(), 3) << c.what;
    }
    av_destroy(k);
}

// Replies from outside are decoded with limits: absurd counts and lengths
// fail cleanly and what was decoded is released.
TEST(RegistryXdr, AbsurdRepliesFailToDecode)
{
    // Only the first n words reach the decoder; the rest fill up the array. With n 3 there are 12
    // bytes: more, pid and the presence of a key, and the read of the key itself runs out.
    struct Case {
        const char* what;
        uint32_t words[8];
        int n;
    } cases[] = {
        {"string of 2^31 bytes", {1, 7, 1, 0x00000201, 1, 0x80000000, 0, 0}, 6},
        {"truncated after presence", {1, 7, 1, 0, 0, 0, 0, 0}, 3},
        {"nested list flag without data", {1, 7, 1, 0x00000210, 4, 1, 0, 0}, 6},
    };
    for (const Case& c : cases) {
        uint32_t buf[8];
        // XDR words are big-endian, so they are converted before decoding.
        for (int i = 0; i < c.n; ++i)
            buf[i] = htonl(c.words[i]);
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(buf), static_cast<u_int>(c.n * 4), XDR_DECODE);
        Registry* list = nullptr;
        EXPECT_FALSE(xdr_RegList(&x, &list)) << c.what;
        // A failed decode may leave entries already built on the list. xdr_free() walks it with
        // the same routine to release them, and list starts as null so that an early failure
        // leaves nothing to free.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_RegList), reinterpret_cast<char*>(&list));
        xdr_destroy(&x);
    }

    // An endless run of entries stops at the limit.
    std::vector<uint32_t> many;
    for (int i = 0; i < REG_MAX_ENTRIES + 2; ++i) {
        many.push_back(htonl(1));  // more
        many.push_back(htonl(7));  // pid
        many.push_back(0);         // no key
        many.push_back(0);         // no value
    }
    // The closing word makes the list well formed, so that only the limit on entries can make it
    // fail.
    many.push_back(0);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(many.data()), static_cast<u_int>(many.size() * 4),
                  XDR_DECODE);
    Registry* list = nullptr;
    EXPECT_FALSE(xdr_RegList(&x, &list));
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_RegList), reinterpret_cast<char*>(&list));
    xdr_destroy(&x);
}

}  // namespace
