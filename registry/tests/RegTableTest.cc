/*
 * Checks the rules of RegTable on its own, with no registry process or RPC: who may change an
 * entry, how much one user and the whole table may hold, which entries a prune drops, and how few
 * entries a lookup compares. Tests build keys with key(), store them through put() and read the
 * stored address back with addr_of(). Every test has its own table, so no entries carry over
 * between them. Attribute lists belong to the test that creates them and are destroyed there,
 * whether or not the table took the entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "registry/RegTable.h"

namespace {

// Neither is 0, which the table treats as root.
const uid_t kAlice = 1000, kBob = 1001;

Attribute* key(const char* login, int chnl, int extra = 0)
{
    Attribute* k = av_create(AT_PROGNAME, AT_STRING, "video", AT_LOGIN, AT_STRING, login,
                             AT_CHANNEL, AT_INTEGER, chnl, 0);
    // Extra attributes depend only on i, so keys built with the same extra share them and differ
    // by login and channel alone.
    for (int i = 0; i < extra; ++i)
        k = av_set(k, attr_create(static_cast<unsigned short>(3000 + i), AT_INTEGER, i));
    return k;
}

// Sets key(login, chnl) with value addr as owner; the lists are freed.
bool put(RegTable& t, uid_t owner, const char* login, int chnl, const char* addr = "h/1",
         int extra = 0)
{
    Attribute* k = key(login, chnl, extra);
    Attribute* v = av_create(AT_ADDR, AT_STRING, addr, 0);
    // The process id is 100 for every entry put here, so one unsetp(0, 100) empties a table filled
    // this way.
    bool ok = t.set(owner, 100, 0, k, v);
    av_destroy(k);
    av_destroy(v);
    return ok;
}

std::string addr_of(const RegTable& t, const char* login, int chnl)
{
    Attribute* k = key(login, chnl);
    const char* a = av_find_string(t.get(k), AT_ADDR);
    // The value is borrowed from the table, so the text is copied out.
    std::string s = a ? a : "none";
    av_destroy(k);
    return s;
}

TEST(RegTable, AnEntryIsChangedOnlyByItsOwnerOrRoot)
{
    RegTable t;
    ASSERT_TRUE(put(t, kAlice, "alice", 0, "alice/1"));
    Attribute* k = key("alice", 0);
    Attribute* v = av_create(AT_ADDR, AT_STRING, "alice/1", 0);
    EXPECT_FALSE(put(t, kBob, "alice", 0, "bob/1"));
    EXPECT_FALSE(t.unset(kBob, k));
    // Key, value and, in the next call, pid all match the stored entry, leaving the owner as the
    // reason for refusal.
    EXPECT_FALSE(t.unsetx(kBob, k, v));
    EXPECT_FALSE(t.unsetp(kBob, 100));
    EXPECT_EQ("alice/1", addr_of(t, "alice", 0));

    EXPECT_TRUE(put(t, kAlice, "alice", 0, "alice/2"));
    EXPECT_EQ("alice/2", addr_of(t, "alice", 0));
    EXPECT_TRUE(put(t, 0, "alice", 0, "root/1"));
    EXPECT_EQ("root/1", addr_of(t, "alice", 0));
    EXPECT_TRUE(t.unset(0, k));
    EXPECT_EQ(0u, t.size());
    // Room must return to zero after two replacements and a removal, or the bounds would drift.
    EXPECT_EQ(0u, t.bytes());
    av_destroy(k);
    av_destroy(v);
}

// Each case: the limits (room in units of one entry's), then sets of
// distinct keys by alice and then by bobby, and how many of each must take.
TEST(RegTable, EntriesAreBoundedPerUserAndInAll)
{
    size_t one = 0;
    {
        RegTable scratch;
        ASSERT_TRUE(put(scratch, kAlice, "alice", 0, "a/1", 100));
        // Logins of five letters, one-digit channels and addresses of equal length keep later
        // entries close to this size.
        one = scratch.bytes();
    }
    struct Case {
        const char* what;
        size_t entries, user_entries;
        double room, user_room, entry_room;
        int alice_sets, alice_took, bob_sets, bob_took;
    } cases[] = {
        {"per user count", 100, 3, 1e3, 1e3, 2, 5, 3, 2, 2},
        {"total count", 4, 3, 1e3, 1e3, 2, 5, 3, 3, 1},
        {"per user room", 100, 100, 1e3, 5.5, 2, 10, 5, 10, 5},
        {"total room", 100, 100, 7.5, 5.5, 2, 10, 5, 10, 2},
        {"one entry's room", 100, 100, 1e3, 1e3, 0.9, 2, 0, 1, 0},
    };
    for (const Case& c : cases) {
        RegTable::Limits lim;
        lim.entries = c.entries;
        lim.user_entries = c.user_entries;
        // Half units leave slack for rounding: with 7.5 in all and 5.5 per user, alice gets 5
        // entries in and bobby 2, as an eighth would not fit.
        lim.bytes = static_cast<size_t>(c.room * static_cast<double>(one));
        lim.user_bytes = static_cast<size_t>(c.user_room * static_cast<double>(one));
        lim.entry_bytes = static_cast<size_t>(c.entry_room * static_cast<double>(one));
        RegTable t(lim);
        int took = 0;
        for (int i = 0; i < c.alice_sets; ++i)
            took += put(t, kAlice, "alice", i, "a/1", 100);
        EXPECT_EQ(c.alice_took, took) << c.what;
        took = 0;
        for (int i = 0; i < c.bob_sets; ++i)
            took += put(t, kBob, "bobby", i, "b/1", 100);
        EXPECT_EQ(c.bob_took, took) << c.what;
        EXPECT_LE(t.size(), lim.entries) << c.what;
        EXPECT_LE(t.bytes(), lim.bytes) << c.what;
        // A full quota still lets its owner replace what it has.
        if (c.alice_took > 0) {
            EXPECT_TRUE(put(t, kAlice, "alice", 0, "a/2", 100)) << c.what;
        }
        t.unsetp(0, 100);
        EXPECT_EQ(0u, t.size()) << c.what;
        EXPECT_EQ(0u, t.bytes()) << c.what;
    }
}

TEST(RegTable, EntriesOfEndedOrReplacedProcessesArePruned)
{
    RegTable t;
    Attribute* k = key("a", 0);
    Attribute* k1 = key("a", 1);
    Attribute* k2 = key("a", 2);
    ASSERT_TRUE(t.set(kAlice, 10, 5, k, nullptr));   // runs
    ASSERT_TRUE(t.set(kAlice, 11, 5, k1, nullptr));  // ended
    // Pid 0 is skipped before the callback is asked; the callback would call it ended and the
    // count would be 2.
    ASSERT_TRUE(t.set(0, 0, 0, k2, nullptr));        // root's, of no process
    // pid 10 runs with its start time; 11 is now another process.
    EXPECT_EQ(1,
              t.prune([](int pid, unsigned long long start) { return pid == 10 && start == 5; }));
    EXPECT_TRUE(t.exist(k));
    EXPECT_FALSE(t.exist(k1));
    EXPECT_TRUE(t.exist(k2));
    av_destroy(k);
    av_destroy(k1);
    av_destroy(k2);
}

// Another program's many entries of many attributes: a lookup of one key
// compares it with the entries that share its rarest attribute, not with
// every entry.
TEST(RegTable, ALookupComparesOnlyEntriesSharingItsRarestAttribute)
{
    RegTable::Limits lim;
    // The default of 512 entries per user would stop bob's 2000 sets.
    lim.entries = lim.user_entries = 3000;
    lim.bytes = lim.user_bytes = 1u << 30;
    RegTable t(lim);
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(put(t, kBob, "bob", i, "b/1", 100));
    ASSERT_TRUE(put(t, kAlice, "alice", 1, "alice/1"));
    ASSERT_TRUE(put(t, kAlice, "alice", 0, "alice/0"));

    struct Case {
        Attribute* query;
        int count;
        // For alice on channel 1, "video" is in 2002 entries but the login and the channel in 2
        // each, so 2 are compared and 1 matches. An attribute no entry holds, such as carol or a
        // login of integer type, ends the lookup with 0 compared.
        size_t examined;
    } cases[] = {
        {key("alice", 1), 1, 2},
        {av_create(AT_LOGIN, AT_STRING, "alice", 0), 2, 2},
        {av_create(AT_CHANNEL, AT_INTEGER, 1, AT_PROGNAME, AT_STRING, "video", 0), 2, 2},
        {key("carol", 0), 0, 0},
        {av_create(AT_LOGIN, AT_INTEGER, 5, 0), 0, 0},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.count, t.count(c.query));
        EXPECT_EQ(c.examined, t.examined());
        av_destroy(c.query);
    }
    EXPECT_EQ("alice/1", addr_of(t, "alice", 1));
    // An upper bound, since get needs just the first match.
    EXPECT_LE(t.examined(), 2u);
}

}  // namespace
