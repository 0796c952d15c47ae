#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "conf/Registry.h"
#include "conf/tests/Services.h"

namespace {

unsigned long loopback()
{
    return htonl(INADDR_LOOPBACK);
}

// A key as the conference code publishes it, unique to this test process.
Attribute* key(const char* login, int chnl)
{
    return av_create(AT_PROGNAME, AT_STRING, "RegistryTest", AT_LOGIN, AT_STRING, login,
                     AT_CHANNEL, AT_INTEGER, chnl, AT_PID, AT_INTEGER, static_cast<int>(getpid()),
                     0);
}

int count_mine(Registry* list)
{
    int n = 0;
    for (Registry* r = list; r; r = r->r_next)
        if (av_find(r->r_entry.e_key, AT_PID, nullptr) ==
            reinterpret_cast<void*>(static_cast<intptr_t>(getpid())))
            ++n;
    return n;
}

class RegistryService : public ::testing::Test {
protected:
    void SetUp() override { REGISTRY_REQUIRED(); }
    void TearDown() override
    {
        unsigned long a = loopback();
        registry_unsetp(&a, getpid());
    }
};

TEST_F(RegistryService, FullKeyFindsOneEntryPartialKeyCountsSeveral)
{
    unsigned long a = loopback();
    for (int ch = 0; ch < 2; ++ch) {
        Attribute* k = key("alice", ch);
        Attribute* v = av_create(AT_ADDR, AT_STRING, ch ? "1.2.3.4/99" : "1.2.3.4/98",
                                 AT_PROTO, AT_INTEGER, ch ? 1 : 2, 0);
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

    Attribute* partial = av_create(AT_PROGNAME, AT_STRING, "RegistryTest", AT_PID, AT_INTEGER,
                                   static_cast<int>(getpid()), 0);
    Registry* m = registry_match(&a, partial);
    EXPECT_EQ(2, count_mine(m));
    registry_freelist(m);
    Registry* d = registry_dump(&a);
    EXPECT_EQ(2, count_mine(d));
    registry_freelist(d);

    // Same type matters: the login as an integer matches nothing.
    Attribute* wrong = av_create(AT_LOGIN, AT_INTEGER, 5, AT_PID, AT_INTEGER,
                                 static_cast<int>(getpid()), 0);
    EXPECT_FALSE(registry_exist(&a, wrong));
    av_destroy(wrong);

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
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    if (child == 0) {
        char ok = registry_set(&a, k, v) ? '1' : '0';
        _exit(write(ready[1], &ok, 1) == 1 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    char ok = 0;
    EXPECT_EQ(1, read(ready[0], &ok, 1));
    EXPECT_EQ('1', ok);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    Attribute* got = nullptr;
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
    free(v);
    unsigned long u1 = registry_unique(&a);
    unsigned long u2 = registry_unique(&a);
    EXPECT_NE(0u, u1);
    EXPECT_NE(u1, u2);
    EXPECT_EQ(0, registry_start());
}

TEST(RegistryClient, Host2AddrTakesDottedAddressesAsTheyAre)
{
    unsigned long a = 0;
    ASSERT_EQ(1, host2addr("10.1.2.3", &a));
    EXPECT_EQ(inet_addr("10.1.2.3"), static_cast<in_addr_t>(a));
    EXPECT_EQ(0, host2addr("no-such-host.invalid", &a));
    unsigned long self = 0;
    EXPECT_EQ(1, host2addr(nullptr, &self));
    EXPECT_NE(0u, self);
}

// Replies from outside are decoded with limits: absurd counts and lengths
// fail cleanly and what was decoded is released.
TEST(RegistryXdr, AbsurdRepliesFailToDecode)
{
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
        for (int i = 0; i < c.n; ++i)
            buf[i] = htonl(c.words[i]);
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(buf), static_cast<u_int>(c.n * 4), XDR_DECODE);
        Registry* list = nullptr;
        EXPECT_FALSE(xdr_RegList(&x, &list)) << c.what;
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
    many.push_back(0);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(many.data()),
                  static_cast<u_int>(many.size() * 4), XDR_DECODE);
    Registry* list = nullptr;
    EXPECT_FALSE(xdr_RegList(&x, &list));
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_RegList), reinterpret_cast<char*>(&list));
    xdr_destroy(&x);
}

}  // namespace
