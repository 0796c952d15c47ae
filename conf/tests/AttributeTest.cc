/*
 * Checks attribute lists in memory and their XDR form. encode() and decode() run xdr_Attribute
 * over memory buffers, while put32(), put_head() and nested() build the bytes by hand, so the
 * expected layout does not depend on the encoder. On the wire an element is an id, a type, a value
 * if the type is known, and a link word that is 1 when another element follows and 0 at the end.
 * Tests release what they build or decode, which lets a sanitizer run notice a leak or a double
 * free.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "conf/Attribute.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Collects the ids in list order, so one comparison checks both the content and the sorting.
std::vector<unsigned short> ids(const Attribute* l)
{
    std::vector<unsigned short> v;
    for (; l; l = l->next)
        v.push_back(l->id);
    return v;
}

// Lists must encode to at most 65536 bytes; the result is cut to the position the XDR stream
// reached.
Bytes encode(Attribute* l)
{
    Bytes buf(65536);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(buf.data()), buf.size(), XDR_ENCODE);
    EXPECT_TRUE(xdr_Attribute(&x, l));
    buf.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return buf;
}

// Decodes bytes into a fresh list; null and ok=false on failure, with the
// partial result released as a receiver would.
Attribute* decode(Bytes bytes, bool* ok)
{
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(bytes.data()), bytes.size(), XDR_DECODE);
    // Zeroed, so that after a failure the release below meets only null pointers or what the
    // decoder stored.
    Attribute tmp{};
    *ok = xdr_Attribute(&x, &tmp);
    xdr_destroy(&x);
    Attribute* out = nullptr;
    if (*ok) {
        // The heap copy takes over the pointers in tmp, which is therefore not released on this
        // path. The caller frees the whole list with av_destroy().
        out = new Attribute(tmp);
    } else {
        // tmp itself is on the stack; xdr_free() runs the same filter in free mode to release what
        // hangs from it.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Attribute), reinterpret_cast<char*>(&tmp));
    }
    return out;
}

// Appends the most significant byte first, as XDR wants: 0x12345678 becomes 12 34 56 78.
void put32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<unsigned char>(v >> s));
}

void put_head(Bytes& b, unsigned id, unsigned type)
{
    put32(b, id);
    put32(b, type);
}

// One integer element inside depth levels of single-element lists.
Bytes nested(int depth)
{
    // Depth 1 gives the words 528, 4, 1, then 1, 2, 0, then two zeros: one link word ends the
    // inner list and the other the outer, hence depth + 1 of them.
    Bytes b;
    for (int i = 0; i < depth; ++i) {
        put_head(b, 528, 4);
        put32(b, 1);
    }
    put_head(b, 1, 2);
    put32(b, 0);
    for (int i = 0; i < depth + 1; ++i)
        put32(b, 0);
    return b;
}

TEST(AttributeList, CreateOrdersByIdKeepingInsertionOrderOfEqualIds)
{
    // An id of 0 ends the arguments, so a call with nothing else yields the empty list, which is
    // null.
    EXPECT_EQ(av_create(0), nullptr);
    Attribute* l = av_create(AT_NAME, AT_STRING, "first", AT_LOGIN, AT_STRING, "bob", AT_NAME,
                             AT_STRING, "second", 0);
    // The ids go in as 530, 529, 530 and come out sorted, with "first" still ahead of "second".
    EXPECT_EQ(ids(l), (std::vector<unsigned short>{529, 530, 530}));
    EXPECT_STREQ(l->next->value.v.s, "first");
    EXPECT_STREQ(l->next->next->value.v.s, "second");
    av_destroy(l);
}

TEST(AttributeList, CreationRefusesWhatCannotBeStored)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(attr_create(1, 9, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported type 9\n");
    EXPECT_EQ(attr_create(1, AT_LIST, static_cast<Attribute*>(nullptr)), nullptr);
    EXPECT_EQ(attr_create(1, AT_STRING, static_cast<char*>(nullptr)), nullptr);

    testing::internal::CaptureStderr();
    // One argument is consumed for the unsupported type 77, so the reading stays in step and id 7
    // is still stored after id 6 is skipped.
    Attribute* l = av_create(5, AT_INTEGER, 1, 6, 77, nullptr, 7, AT_SHORT, 0x12345, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ids(l), (std::vector<unsigned short>{5, 7}));
    // A short keeps the low 16 bits: 0x12345 is stored as 0x2345.
    EXPECT_EQ(av_find_int(l, 7, -1), 0x2345);
    av_destroy(l);
}

TEST(AttributeList, FindDeleteRemove)
{
    // Sorting by id makes the list 1, 2, 3, so the deletion of id 1 below is a deletion of the
    // head.
    Attribute* l = av_create(3, AT_SHORT, -1, 1, AT_INTEGER, 10, 2, AT_STRING, "x", 0);
    // The untyped reader hands integers back through intptr_t.
    EXPECT_EQ(reinterpret_cast<intptr_t>(av_find(l, 3, nullptr)), -1);
    EXPECT_EQ(av_find(l, 99, reinterpret_cast<void*>(42)), reinterpret_cast<void*>(42));
    EXPECT_STREQ(static_cast<char*>(av_find(l, 2, nullptr)), "x");

    Attribute* second = l->next;
    // The head may change, so the returned pointer must replace the caller's; for an id that is
    // absent the same head comes back.
    l = av_delete(l, 1);
    EXPECT_EQ(l, second);
    EXPECT_EQ(av_delete(l, 99), l);

    // Removal unlinks without freeing: the caller owns r, whose next is cleared, and destroys it
    // separately from the list.
    Attribute* r = av_remove(&l, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->next, nullptr);
    EXPECT_EQ(ids(l), (std::vector<unsigned short>{3}));
    EXPECT_EQ(av_remove(&l, 2), nullptr);
    attr_destroy(r);
    av_destroy(l);
}

TEST(AttributeList, DeepCopyIsIndependent)
{
    Attribute* inner = av_create(AT_PROGNAME, AT_STRING, "vid", AT_PROTVER, AT_INTEGER, 2, 0);
    Attribute* l = av_create(AT_PROG, AT_LIST, inner, AT_PID, AT_INTEGER, 7, 0);
    Attribute* c = av_cp(l);
    // The original goes first, nested list included, so any text or list the copy shared with it
    // would be read after being freed.
    av_destroy(l);
    ASSERT_NE(c, nullptr);
    Attribute* ci = static_cast<Attribute*>(av_find(c, AT_PROG, nullptr));
    ASSERT_NE(ci, nullptr);
    EXPECT_STREQ(static_cast<char*>(av_find(ci, AT_PROGNAME, nullptr)), "vid");
    av_destroy(c);
}

// Outside data names the id; only the type it was given decides how it is
// read, so an integer where a text belongs never becomes a pointer.
TEST(AttributeList, TypedReadsTakeOnlyTheirOwnType)
{
    // Each id is asked for with a matching and a wrong type or is absent. A mismatch gives the
    // caller's default, or null, just as a missing id does, while an integer reader accepts shorts
    // and keeps their sign.
    Attribute* l = av_create(AT_LOGIN, AT_INTEGER, 0x41414141, AT_NAME, AT_STRING, "Bob", AT_TTL,
                             AT_SHORT, -3, AT_CAPS, AT_STRING, "not a list", 0);
    EXPECT_STREQ(av_find_string(l, AT_LOGIN, "dflt"), "dflt");
    EXPECT_EQ(av_find_string(l, AT_LOGIN), nullptr);
    EXPECT_STREQ(av_find_string(l, AT_NAME), "Bob");
    EXPECT_EQ(av_find_int(l, AT_NAME, 7), 7);
    EXPECT_EQ(av_find_int(l, AT_LOGIN, 7), 0x41414141);
    EXPECT_EQ(av_find_int(l, AT_TTL, 7), -3);
    EXPECT_EQ(av_find_int(l, AT_MODE, 7), 7);
    EXPECT_EQ(av_find_list(l, AT_CAPS), nullptr);
    av_destroy(l);
}

TEST(AttributeList, TypeCheckFollowsTheVocabularyIntoNestedLists)
{
    struct Case {
        const char* what;
        Attribute* list;
        // The id av_check_types() must return, or 0 when it has no objection.
        unsigned short bad;
    };
    // A wrong type inside a nested list is reported under the inner id, so the caller sees
    // AT_LOGIN and not AT_USER. Ids the vocabulary does not know pass with whatever type they
    // carry.
    Case cases[] = {
        {"well typed",
         av_create(AT_MSGTYPE, AT_INTEGER, 13, AT_USER, AT_LIST,
                   av_create(AT_LOGIN, AT_STRING, "bob", 0), AT_TTL, AT_SHORT, 2, 0),
         0},
        {"integer text", av_create(AT_MSGTYPE, AT_INTEGER, 16, AT_TEXT, AT_INTEGER, 5, 0), AT_TEXT},
        {"text integer", av_create(AT_MSGTYPE, AT_STRING, "13", 0), AT_MSGTYPE},
        {"nested login", av_create(AT_USER, AT_LIST, av_create(AT_LOGIN, AT_INTEGER, 1, 0), 0),
         AT_LOGIN},
        {"user not a list", av_create(AT_USER, AT_INTEGER, 1, 0), AT_USER},
        {"ids outside the vocabulary", av_create(4000, AT_INTEGER, 1, 4001, AT_STRING, "x", 0), 0},
    };
    for (Case& c : cases) {
        int type = -1;
        EXPECT_EQ(av_check_types(c.list, &type), c.bad) << c.what;
        av_destroy(c.list);
    }
}

TEST(AttributeList, EnumerateMayDestroyAndStopsAtNonZero)
{
    Attribute* l = av_create(1, AT_INTEGER, 1, 2, AT_INTEGER, 2, 3, AT_INTEGER, 3, 0);
    int seen = 0;
    // Each element is freed inside the callback, so av_enumerate() has to fetch the next pointer
    // before the call. Zero means go on; the 9 returned at id 3 becomes the result of the walk.
    auto destroy_upto_two = [](Attribute* a, void* count, void*) {
        ++*static_cast<int*>(count);
        int id = a->id;
        attr_destroy(a);
        return id == 3 ? 9 : 0;
    };
    EXPECT_EQ(av_enumerate(l, destroy_upto_two, &seen, nullptr), 9);
    // All three elements were freed by the callback, so there is no av_destroy() here.
    EXPECT_EQ(seen, 3);
}

TEST(AttributeXdr, EncodesTheSixteenByteExample)
{
    Attribute* l = av_create(AT_MSGTYPE, AT_INTEGER, 100, 0);
    // Four words of four bytes: id 257 (0x0101), type 2, value 100 (0x64) and link 0.
    EXPECT_EQ(encode(l), (Bytes{0, 0, 1, 1, 0, 0, 0, 2, 0, 0, 0, 0x64, 0, 0, 0, 0}));
    av_destroy(l);
}

TEST(AttributeXdr, NestedListsAndDuplicatesMatchHandWrittenBytes)
{
    Attribute* inner = av_create(AT_LOGIN, AT_STRING, "ab", 0);
    Attribute* l =
        av_create(AT_USER, AT_LIST, inner, AT_NAME, AT_STRING, "x", AT_NAME, AT_SHORT, -2, 0);
    Bytes want;
    // A nested list is preceded by a word saying that it is present, and it ends with its own link
    // word before the outer one follows. Texts carry their length and are padded with zeros to
    // four bytes, so "ab" takes eight bytes in all.
    put_head(want, 528, 4);
    put32(want, 1);  // nested list follows
    put_head(want, 529, 1);
    put32(want, 2);
    want.insert(want.end(), {'a', 'b', 0, 0});
    put32(want, 0);  // end of nested list
    put32(want, 1);
    put_head(want, 530, 1);
    put32(want, 1);
    want.insert(want.end(), {'x', 0, 0, 0});
    put32(want, 1);
    put_head(want, 530, 3);
    // A short travels as a full word with its sign extended, so -2 becomes 0xfffffffe.
    put32(want, 0xfffffffe);
    put32(want, 0);
    EXPECT_EQ(encode(l), want);

    bool ok = false;
    Attribute* d = decode(want, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(encode(d), want);
    // The search starts at the third element, because a search from the head would meet the text
    // under the same id first.
    EXPECT_EQ(av_find_int(d->next->next, AT_NAME, -1), -2);
    av_destroy(d);
    av_destroy(l);
}

TEST(AttributeXdr, UnknownTypeIsKeptWithoutValue)
{
    Bytes in;
    // For the unknown type 77 the link word follows the type directly, with no value word between
    // them.
    put_head(in, 40, 77);
    put32(in, 1);
    put_head(in, 257, 2);
    put32(in, 9);
    put32(in, 0);
    bool ok = false;
    Attribute* d = decode(in, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ids(d), (std::vector<unsigned short>{40, 257}));
    // The attribute is present with a null value, so the default of 5 is not used.
    EXPECT_EQ(av_find(d, 40, reinterpret_cast<void*>(5)), nullptr);
    EXPECT_EQ(av_find_int(d, 257, -1), 9);
    av_destroy(d);
}

// Outside input that must fail cleanly, without unbounded allocation or
// native recursion; the sanitizers check the partial results are freed.
TEST(AttributeXdr, HostileInputFailsCleanly)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;

    Bytes huge_string;
    put_head(huge_string, 1, 1);
    // Claims a text of 2147483647 bytes and supplies none; the length has to be refused before
    // memory is set aside for it.
    put32(huge_string, 0x7fffffff);
    cases.push_back({"string over the cap", huge_string});

    cases.push_back({"nesting over the cap", nested(AV_MAX_DEPTH + 1)});

    Bytes longchain;
    for (int i = 0; i < AV_MAX_ELEMENTS + 1; ++i) {
        put_head(longchain, 1, 2);
        put32(longchain, i);
        put32(longchain, 1);
    }
    cases.push_back({"chain over the cap", longchain});

    Bytes truncated;
    put_head(truncated, 1, 1);
    put32(truncated, 8);
    truncated.insert(truncated.end(), {'a', 'b'});
    cases.push_back({"truncated string", truncated});

    // The first element is complete and announces a second, which stops after its type. The first
    // is already allocated by then and has to be released.
    Bytes cut_after_link;
    put_head(cut_after_link, 1, 2);
    put32(cut_after_link, 1);
    put32(cut_after_link, 1);
    put_head(cut_after_link, 2, 1);
    cases.push_back({"cut inside the second element", cut_after_link});

    for (auto& c : cases) {
        // Starts out true, so that the check proves decode() cleared it.
        bool ok = true;
        Attribute* d = decode(c.bytes, &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(d, nullptr) << c.what;
    }

    // Right at the limits decoding succeeds.
    bool ok = false;
    Attribute* d = decode(nested(AV_MAX_DEPTH), &ok);
    EXPECT_TRUE(ok);
    av_destroy(d);
}

// Random lists survive a round trip; random damage to their encodings
// decodes or fails, and never reads or frees what it should not (the
// sanitizers watch).
TEST(AttributeXdr, RandomListsAndDamagedBytes)
{
    // The fixed seed makes each run produce the same lists and the same damage.
    std::mt19937 rng(1234);
    // A lambda cannot name itself, so it is passed to itself as an argument to allow the
    // recursion.
    auto random_list = [&](auto& self, int depth) -> Attribute* {
        Attribute* l = nullptr;
        int n = static_cast<int>(rng() % 5) + 1;
        for (int i = 0; i < n; ++i) {
            unsigned short id = static_cast<unsigned short>(rng() % 600 + 1);
            // Lists are created at depths 0 to 2 only, so there are at most 5 + 25 + 125 + 625 =
            // 780 elements. With at most 24 bytes each, that is 18720 bytes, well inside the
            // buffer of encode().
            switch (rng() % (depth < 3 ? 4 : 3)) {
            case 0:
                l = av_set(l, attr_create(id, AT_STRING, std::string(rng() % 9, 'a').c_str()));
                break;
            case 1:
                l = av_set(l, attr_create(id, AT_INTEGER, static_cast<int>(rng())));
                break;
            case 2:
                l = av_set(l, attr_create(id, AT_SHORT, static_cast<int>(rng())));
                break;
            default:
                l = av_set(l, attr_create(id, AT_LIST, self(self, depth + 1)));
                break;
            }
        }
        return l;
    };
    for (int round = 0; round < 300; ++round) {
        Attribute* l = random_list(random_list, 0);
        Bytes enc = encode(l);
        bool ok = false;
        Attribute* d = decode(enc, &ok);
        ASSERT_TRUE(ok);
        // Comparing a second encoding with the first covers ids, types, values and order without a
        // separate list comparison.
        EXPECT_EQ(encode(d), enc);
        av_destroy(d);
        av_destroy(l);

        for (int k = 0; k < 10; ++k) {
            Bytes bad = enc;
            int flips = static_cast<int>(rng() % 4) + 1;
            // A list has at least one element, so the encoding is not empty and the modulus is not
            // zero.
            for (int f = 0; f < flips; ++f)
                bad[rng() % bad.size()] = static_cast<unsigned char>(rng());
            if (rng() % 3 == 0)
                bad.resize(rng() % bad.size());
            // Either outcome is accepted, so ok is not checked; after a failure x is null, and
            // av_destroy() must accept that.
            Attribute* x = decode(bad, &ok);
            av_destroy(x);
        }
    }
}

}  // namespace
