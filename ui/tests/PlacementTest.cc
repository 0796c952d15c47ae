#include <gtest/gtest.h>

#include <vector>

#include "ui/Placement.h"

namespace {

using placement::Box;

// Each window of a row of equal ones, placed in turn beside the one
// before: right, then the next row, then a cascade once the screen is full;
// none covers another while there is room.
TEST(Placement, BesideTheLastThenTheNextRowThenACascade)
{
    const int sw = 1024, sh = 768, w = 324, h = 300;
    std::vector<Box> taken = {{0, 0, 324, 360}};
    Box last = taken[0];
    struct Want {
        int x, y;
    } want[] = {
        {332, 0},   {664, 0},              // beside, on the top row
        {332, 308}, {664, 308}, {0, 368},  // below the windows they meet
        {24, 392},  {48, 416},             // no room left: a cascade
    };
    for (const Want& wnt : want) {
        Box b = placement::place(taken, &last, w, h, sw, sh);
        SCOPED_TRACE(testing::Message() << "window " << taken.size());
        EXPECT_EQ(b.x, wnt.x);
        EXPECT_EQ(b.y, wnt.y);
        taken.push_back(b);
        last = b;
    }
}

TEST(Placement, NeverCoversWhileThereIsRoom)
{
    const int sw = 1600, sh = 1200;
    std::vector<Box> taken = {{100, 100, 340, 380}};
    Box last = taken[0];
    for (int i = 0; i < 8; ++i) {
        Box b = placement::place(taken, &last, 330 + i * 7, 290, sw, sh);
        EXPECT_GE(b.x, 0);
        EXPECT_GE(b.y, 0);
        EXPECT_LE(b.x + b.width, sw);
        EXPECT_LE(b.y + b.height, sh);
        for (const Box& t : taken)
            EXPECT_FALSE(b.overlaps(t)) << i;
        taken.push_back(b);
        last = b;
    }
}

// A dialog about one window goes beside it: the first free side, else a
// free place anywhere, else where it covers least of that window.
TEST(Placement, BesideTheWindowItConcerns)
{
    const int sw = 1024, sh = 768;
    const Box main{0, 0, 340, 420};
    struct Case {
        const char* what;
        Box concern;
        std::vector<Box> taken;
        int width, height;
        Box want;
    } cases[] = {
        {"right of it", main, {}, 300, 200, {348, 0, 300, 200}},
        {"below when the right is taken", main, {{348, 0, 340, 320}}, 300, 200, {0, 428, 300, 200}},
        {"left at the screen's right edge",
         {684, 100, 340, 660},
         {},
         300,
         200,
         {376, 100, 300, 200}},
        {"slid up onto the screen", {0, 600, 340, 160}, {}, 300, 300, {348, 468, 300, 300}},
        {"a free place when every side is taken",
         main,
         {{348, 0, 340, 320}, {0, 428, 340, 330}},
         300,
         200,
         {696, 0, 300, 200}},
        {"over others rather than over it",
         {0, 0, 500, 700},
         {{508, 0, 500, 700}},
         500,
         600,
         {508, 0, 500, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Box b = placement::beside(c.concern, c.taken, c.width, c.height, sw, sh);
        EXPECT_EQ(b.x, c.want.x);
        EXPECT_EQ(b.y, c.want.y);
        EXPECT_FALSE(b.overlaps(c.concern));
    }
}

}  // namespace
