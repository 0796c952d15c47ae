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

}  // namespace
