#include "saver/Animation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The positions at which successive paints draw the picture along one axis.
std::vector<int> drawnAt(int16_t start, uint8_t step, int16_t size, int16_t screen, int paints) {
    std::vector<int> positions;
    int16_t pos = start;
    int16_t dir = 1;
    for (int i = 0; i < paints; ++i) {
        positions.push_back(pos);
        StepAndBounce(pos, dir, step, size, screen);
    }
    return positions;
}

TEST(Animation, BouncesAtBothEdgesOfA640PixelScreen) {
    const std::vector<int> x = drawnAt(0, 1, 105, 640, 1200);
    EXPECT_EQ(x[535], 535); // the picture's right edge on the screen's last column
    EXPECT_EQ(x[536], 534);
    // Back down to -1, then forward again.
    EXPECT_EQ(x[536 + 535], -1);
    EXPECT_EQ(x[536 + 536], 0);
    EXPECT_EQ(x[536 + 537], 1);
    int most = 0;
    int least = 0;
    for (int v : x) {
        most = std::max(most, v);
        least = std::min(least, v);
    }
    EXPECT_EQ(most, 535);
    EXPECT_EQ(least, -1);

    const std::vector<int> y = drawnAt(0, 1, 55, 480, 900);
    EXPECT_EQ(y[425], 425);
    EXPECT_EQ(y[426], 424);
    EXPECT_EQ(y[426 + 425], -1);
}

TEST(Animation, LargeStepsPassTheEdgeInsideTheFrame) {
    const std::vector<int> x = drawnAt(3, 4, 100, 640, 300);
    // 3, 7, ..., 539, 543, then back 539, ..., 3, -1, -5, then forward from -1.
    EXPECT_EQ(x[0], 3);
    EXPECT_EQ(x[134], 539);
    EXPECT_EQ(x[135], 543);
    EXPECT_EQ(x[136], 539);
    EXPECT_EQ(x[135 + 135], 3);
    EXPECT_EQ(x[135 + 136], -1);
    EXPECT_EQ(x[135 + 137], -5);
    EXPECT_EQ(x[135 + 138], -1);
}

TEST(Animation, PictureWiderThanTheScreenSettlesBetweenTwoPositions) {
    const std::vector<int> x = drawnAt(0, 1, 700, 640, 200);
    const std::vector<int> head{0, 1, 0, -1, -2};
    for (std::size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(x[i], head[i]) << i;
    }
    EXPECT_EQ(x[63], -61);
    for (std::size_t i = 64; i < x.size(); ++i) {
        EXPECT_EQ(x[i], (i % 2 == 0) ? -60 : -61) << i;
    }
}

TEST(Animation, StepZeroStaysWhereItStarted) {
    for (int v : drawnAt(42, 0, 105, 640, 50)) {
        EXPECT_EQ(v, 42);
    }
}

struct StartCase {
    int16_t size;
    int screen;
    int range;
};

TEST(Animation, TheStartRangeIsCutOnlyOnAScreenNoLargerThanIt) {
    const std::vector<StartCase> cases{
        {65, 640, 200},  // any real screen: the full range, whatever the picture
        {600, 640, 200}, // even when the picture does not fit from every start
        {65, 201, 200},
        {65, 200, 136}, // a locker's preview: starts from which the whole picture shows
        {65, 160, 96},
        {45, 120, 76},
        {120, 120, 1}, // a picture exactly as large as the window starts at 0
        {300, 120, 1}, // and so does a larger one
    };
    for (const StartCase& c : cases) {
        EXPECT_EQ(StartRange(c.size, c.screen), c.range) << c.size << " on " << c.screen;
    }
}

} // namespace
