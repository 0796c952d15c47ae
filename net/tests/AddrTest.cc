/*
 * Checks how IP and Unix-domain addresses are parsed, copied, named, described and dumped. Most
 * checks build an address from text and compare what mkname gives back, so parsing and formatting
 * are tested together. The failing lookup runs in a network namespace of its own and also shows
 * how a Udp client end reacts to a name without an address. Objects and buffers that the address
 * methods return are released by the tests.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "conf/Attribute.h"
#include "net/IPaddr.h"
#include "net/UNaddr.h"
#include "net/Udp.h"
#include "net/tests/Netns.h"

namespace {

// 128 bytes exceed both the longest IPv4 name with a port and the path field of a sockaddr_un, so
// these names are not cut.
std::string name_of(NetAddr& a)
{
    char buf[128];
    return a.mkname(buf, sizeof buf);
}

TEST(IPaddr, ParsesHostSlashPort)
{
    // The port is kept modulo 65536: 70000 - 65536 = 4464. A third field, as in "/16", does not
    // appear in the name.
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"*/0", "0.0.0.0/0"},
        {"/4000", "0.0.0.0/4000"},
        {"*/65535", "0.0.0.0/65535"},
        {"10.1.2.3/70000", "10.1.2.3/4464"},  // only the low 16 bits of the port
        {"192.0.2.7/99", "192.0.2.7/99"},
        {"224.2.3.4/5000/16", "224.2.3.4/5000"},
        {"5000", "0.0.0.0/5000"},  // digits only: wildcard host, that port
        {"localhost/7", "127.0.0.1/7"},
    };
    for (const auto& c : cases) {
        IPaddr a(c.text);
        ASSERT_NE(a.addr(), nullptr) << c.text;
        EXPECT_EQ(name_of(a), c.name) << c.text;
        EXPECT_EQ(a.addrlen(), 16);
        EXPECT_EQ(a.iaddr()->sin_family, AF_INET);
    }
}

TEST(IPaddr, NameIsCutToTheBuffer)
{
    IPaddr a("192.0.2.7/6553");
    char buf[6] = "xxxxx";
    // Six bytes leave room for five characters and the terminator, which must overwrite the last
    // x.
    EXPECT_STREQ(a.mkname(buf, sizeof buf), "192.0");
}

// Name lookups run inside an empty namespace: no resolver can be reached
// there, so nothing leaves this machine.
TEST(IPaddr, UnknownHostLeavesNoAddress)
{
    NETNS_REQUIRED();
    nettest::Netns ns;
    ASSERT_TRUE(ns.ok());
    nettest::Enter in(ns);
    ASSERT_TRUE(in.ok());
    IPaddr a("no-such-host.invalid/80");
    EXPECT_EQ(a.addr(), nullptr);
    // A failed mkaddr must leave the object usable, since the next call gives it a good address.
    EXPECT_EQ(a.mkaddr("also-not.invalid", 1), -1);
    EXPECT_EQ(a.mkaddr("198.51.100.4", 1), 0);  // dotted form is never looked up
    EXPECT_EQ(name_of(a), "198.51.100.4/1");

    Udp u;
    EXPECT_EQ(u.clnt_create("no-such-host.invalid/9", -1), -1);
    // The name is resolved before a socket is opened, so the failure leaves no descriptor behind.
    EXPECT_EQ(u.fd, -1);
}

TEST(IPaddr, CopiesAndRawAddresses)
{
    IPaddr a("192.0.2.1/1234");
    IPaddr copy(&a);
    EXPECT_EQ(name_of(copy), "192.0.2.1/1234");
    NetAddr* made = a.netaddr(a.addr(), a.addrlen());
    EXPECT_EQ(name_of(*made), "192.0.2.1/1234");
    delete made;
    int len = 0;
    sockaddr* raw = a.alloc(&len);
    EXPECT_EQ(len, 16);
    // The raw buffer is released with free, whereas the object from netaddr above needs delete.
    free(raw);
}

TEST(IPaddr, DescribesItselfOrderedById)
{
    IPaddr a("192.0.2.1/1234");
    Attribute* l = a.nm2av(CP_UDP);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->id, AT_ADDR);
    EXPECT_STREQ(l->value.v.s, "192.0.2.1/1234");
    ASSERT_NE(l->next, nullptr);
    EXPECT_EQ(l->next->id, AT_PROTO);
    EXPECT_EQ(l->next->value.v.i, CP_UDP);
    av_destroy(l);
}

TEST(UNaddr, LengthCopyAndDescription)
{
    const char* path = "/tmp/abcdefghijklmno";  // 20 characters
    UNaddr a(path);
    EXPECT_EQ(a.addrlen(), 22);
    UNaddr copy(&a);
    EXPECT_EQ(copy.addrlen(), 22);
    // 21 bytes take in the path's terminator, so this shows that the copy carried it over.
    EXPECT_EQ(std::string(copy.u_addr + 2, 21), std::string(path, 21));
    EXPECT_EQ(copy.u_addr[22], 0);
    EXPECT_EQ(name_of(copy), path);

    // The 22 bytes passed here stop short of the terminator, so the constructor has to supply its
    // own.
    UNaddr raw(a.addr(), a.addrlen());
    EXPECT_EQ(name_of(raw), path);

    Attribute* l = a.nm2av(CP_UNISTR);
    EXPECT_STREQ(static_cast<char*>(av_find(l, AT_ADDR, nullptr)), path);
    EXPECT_EQ(av_find_int(l, AT_PROTO, -1), CP_UNISTR);
    av_destroy(l);
}

TEST(AddrDump, OneLinePerFieldIndented)
{
    IPaddr ip("192.0.2.1/80");
    UNaddr un("/tmp/x");
    testing::internal::CaptureStderr();
    ip.debug(2);
    un.debug(0);
    std::string out = testing::internal::GetCapturedStderr();
    char want[512];
    // The dump includes object addresses, so the expected text is built at run time. The length 8
    // is two family bytes plus the six characters of "/tmp/x".
    std::snprintf(want, sizeof want,
                  "  IPaddr=%lx\n  IPaddr::i_addr=192.0.2.1/80\n"
                  "UNaddr=%lx\nUNaddr::u_len=8\nUNaddr::u_addr=/tmp/x\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&ip)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&un)));
    EXPECT_EQ(out, want);
}

}  // namespace
