#include "saver/ParameterRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct IntCase {
    int16_t in;
    int out;
};

TEST(ParameterRules, TimerIntervalClampsHighAndJumpsNegativeToTen) {
    const std::vector<IntCase> cases{{101, 100}, {32767, 100}, {100, 100},  {0, 0},
                                     {55, 55},   {-1, 10},     {-32768, 10}};
    for (const IntCase& c : cases) {
        EXPECT_EQ(TimerIntervalRule(c.in), c.out) << c.in;
    }
}

TEST(ParameterRules, StepSizeTakesTheMagnitudeUpToTen) {
    const std::vector<IntCase> cases{{-3, 3}, {11, 10}, {-11, 10}, {0, 0}, {10, 10}, {-32768, 10}};
    for (const IntCase& c : cases) {
        EXPECT_EQ(StepSizeRule(c.in), c.out) << c.in;
    }
}

TEST(ParameterRules, MouseThresholdFollowsTheExtendedEvaluation) {
    const std::vector<IntCase> cases{
        {-5, 230},
        {0, 230},
        {1, 228},
        {30, 161},
        {90, 23},
        {100, 0},
        {150, 0},
        // The ten percentages whose exact result ends in one half: these values are binding and
        // differ from a double-precision evaluation at 45, 55, 65 and 85.
        {5, 218},
        {15, 196},
        {25, 172},
        {35, 150},
        {45, 126},
        {55, 104},
        {65, 81},
        {75, 58},
        {85, 34},
        {95, 12}};
    for (const IntCase& c : cases) {
        EXPECT_EQ(MouseThresholdRule(c.in), c.out) << c.in;
    }
}

TEST(ParameterRules, MouseThresholdFallsByAboutTwoPointThreePerPercent) {
    for (int p = 0; p <= 100; ++p) {
        const double exact = 230.0 - 2.3 * p;
        EXPECT_LE(std::abs(MouseThresholdRule(static_cast<int16_t>(p)) - exact), 0.5 + 1e-9) << p;
    }
}

// The number of significant bits of a double.
int significantBits(double value) {
    if (value == 0.0) {
        return 0;
    }
    int exponent = 0;
    auto mantissa = static_cast<uint64_t>(std::ldexp(std::frexp(value, &exponent), 53));
    int bits = 53;
    while ((mantissa & 1u) == 0) {
        mantissa >>= 1;
        --bits;
    }
    return bits;
}

TEST(ParameterRules, ScaleFactorsOutsideTheRangeKeepTheFullSize) {
    EXPECT_EQ(ScaleFactorRule(-1), 1.0);
    EXPECT_EQ(ScaleFactorRule(101), 1.0);
    EXPECT_EQ(ScaleFactorRule(2147483647.0), 1.0);
    EXPECT_EQ(ScaleFactorRule(-2147483648.0), 1.0);
    EXPECT_EQ(ScaleFactorRule(0), 0.0);
    EXPECT_EQ(ScaleFactorRule(25), 0.25);
    EXPECT_EQ(ScaleFactorRule(50), 0.5);
    EXPECT_EQ(ScaleFactorRule(75), 0.75);
    EXPECT_EQ(ScaleFactorRule(100), 1.0);
}

TEST(ParameterRules, ScaleFactorsHoldFortySignificantBits) {
    for (int p = 1; p < 100; ++p) {
        const double factor = ScaleFactorRule(p);
        EXPECT_LE(significantBits(factor), 40) << p;
        EXPECT_LT(std::abs(factor - p / 100.0), std::ldexp(1.0, -40)) << p;
    }
    // Halves away from zero at the fortieth bit: 30 per cent is held just above 0.3 and 33 per
    // cent just below 0.33.
    EXPECT_GT(ScaleFactorRule(30), 0.3);
    EXPECT_LT(ScaleFactorRule(33), 0.33);
}

struct EdgeCase {
    double percent;
    int size;
    int step;
    int edge;
};

TEST(ParameterRules, ScaledEdgeRoundsOnceAfterTheFrameIsAdded) {
    const std::vector<EdgeCase> cases{
        {100, 100, 1, 102},
        {100, 50, 1, 52},
        {100, 100, 0, 101},
        {100, 100, 10, 111},
        {100, 50, 10, 61},
        {0, 100, 1, 2},
        {50, 282, 1, 143},
        {50, 40, 1, 22},
        // 101 pixels at 50 per cent is 50.5: the half goes to even after S + 1 is added, so
        // the drawn width is 50 with an odd step and 51 with an even one.
        {50, 101, 1, 52},
        {50, 101, 2, 54},
        {50, 101, 0, 52},
        {100, 32767, 0, 32768 - 65536},
    };
    for (const EdgeCase& c : cases) {
        EXPECT_EQ(ScaledEdge(ScaleFactorRule(c.percent), c.size, c.step), c.edge)
            << c.percent << "% of " << c.size << " at step " << c.step;
    }
}

} // namespace
