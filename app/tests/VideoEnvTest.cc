#include <gtest/gtest.h>

#include "app/Video.h"

namespace {

struct Limit {
    const char* text;  // null: unset
    int want;
};

TEST(VideoEnv, MaxPacket)
{
    const Limit cases[] = {
        {nullptr, 1458},
        {"", 1458},
        {"0", 1458},
        {"-3", 1458},
        {"abc", 1458},
        {"12abc", 1458},
        {"1000", 1000},
        {" 1000", 1000},
        {"9000", 8192},
        {"8192", 8192},
        {"99999999999999999999999", 8192},
        {"-99999999999999999999999", 1458},
        // Too small to carry one cell code behind the headers.
        {"1", 24},
        {"23", 24},
        {"24", 24},
    };
    for (const Limit& c : cases)
        EXPECT_EQ(Video::max_packet_from(c.text), c.want) << (c.text ? c.text : "(unset)");
}

TEST(VideoEnv, ReceiveBuffer)
{
    const Limit cases[] = {
        {nullptr, 16384}, {"0", 16384},      {"junk", 16384},  {"-5", 0},
        {"4096", 4096},   {"100000", 65536}, {"65536", 65536}, {"4294967296", 65536},
    };
    for (const Limit& c : cases)
        EXPECT_EQ(Video::rcvbuf_from(c.text), c.want) << (c.text ? c.text : "(unset)");
}

}  // namespace
