/*
 * Feeds tables of intervals to a StatsSampler and checks the rates it reports, then the words that
 * describe a rate. run() makes one sampler per table, so a row's expected values build on the rows
 * above it and tables don't affect each other. The counts in a row belong to that interval alone;
 * they are not running totals.
 */
#include <gtest/gtest.h>

#include "app/StatsSampler.h"

namespace {

struct Interval {
    double dt;
    uint32_t frames, sent, received;
    float want_fps;
    int want_sent, want_received;
};

void run(const std::vector<Interval>& steps)
{
    StatsSampler s;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Interval& c = steps[i];
        float fps;
        int sent, received;
        s.sample(c.dt, c.frames, c.sent, c.received, &fps, &sent, &received);
        EXPECT_FLOAT_EQ(fps, c.want_fps) << "step " << i;
        EXPECT_EQ(sent, c.want_sent) << "step " << i;
        EXPECT_EQ(received, c.want_received) << "step " << i;
    }
}

// A report is the mean of the last report and the new rate: 20 frames in 0.5 s are 40 a second,
// giving (0 + 40) / 2 = 20, then (20 + 0) / 2 = 10.
TEST(Stats, SmoothedRates)
{
    // 20 frames in the first half second, none in the next.
    run({{0.5, 20, 0, 0, 20, 0, 0}, {0.5, 0, 0, 0, 10, 0, 0}});
    // 62500 bytes in 0.5 s is 1000 kbit/s; with no earlier report, 500.
    run({{0.5, 0, 62500, 62500, 0, 500, 500}, {0.5, 0, 62500, 0, 0, 750, 250}});
    // 2^32 bits and more in one interval must not wrap.
    run({{1.0, 0, 0x40000000u, 0, 0, 4294967, 0}});
}

TEST(Stats, EmptyOrBackwardIntervalRepeatsTheLastReport)
{
    run({{0.5, 20, 62500, 0, 20, 500, 0},
         {0.0, 99, 99999, 99999, 20, 500, 0},
         {-3.0, 99, 99999, 99999, 20, 500, 0}});
}

TEST(Stats, Words)
{
    struct {
        int kbps;
        const char* want;
    } k[] = {{0, "[None]"},       {-1, "[Low]"},        {499, "[Low]"},
             {500, "[Moderate]"}, {1000, "[Moderate]"}, {1001, "[High]"}};
    for (auto& c : k)
        EXPECT_STREQ(get_kbps_value_str(c.kbps), c.want) << c.kbps;
    // The limits differ in kind: 1000 is still moderate for bits, while 10 frames already count as
    // high.
    struct {
        float fps;
        const char* want;
    } f[] = {{0, ""},
             {-1, ""},
             {4.99f, "[Low]"},
             {5, "[Moderate]"},
             {9.9f, "[Moderate]"},
             {10, "[High]"},
             {14.99f, "[High]"},
             {15.0f, "[Fastest]"}};
    for (auto& c : f)
        EXPECT_STREQ(get_fps_value_str(c.fps), c.want) << c.fps;
}

}  // namespace
