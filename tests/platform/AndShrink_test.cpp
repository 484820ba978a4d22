/*
 * Checks a shrinking copy in which each destination pixel is the bitwise AND of the source pixels
 * that fall on it. Source index s falls on s * dst / src, rounded down. AndShrink does this in one
 * call, while AndShrinker is fed single rows and can keep the result itself or write into a
 * surface it is given. As AND does not depend on order, the rows may come in any order, and the
 * helpers oneShot and streamed return the same layout so that the two ways can be compared.
 */
#include "platform/picture/AndShrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Pixels = std::vector<uint32_t>;

// White has every bit set and so leaves the other pixels of an AND unchanged. Black clears all
// colour bits but keeps the top byte set.
constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t Black = 0xFF000000u;

// The same seed gives the same picture on each run, so a failure can be repeated.
Pixels randomPixels(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Pixels pixels(count);
    for (uint32_t& pixel : pixels) {
        // Mostly set bits, so that the AND of a few pixels does not simply become black.
        pixel = 0xFF000000u | ((random() | random()) & 0xFFFFFFu);
    }
    return pixels;
}

Pixels oneShot(const Pixels& src, int srcW, int srcH, int dstW, int dstH) {
    // The filler shows up in the comparison if a pixel is left unwritten or is ANDed with what was
    // there before.
    Pixels dst(static_cast<size_t>(dstW) * dstH, 0x12345678u);
    AndShrink(src.data(), srcW, srcH, srcW, dst.data(), dstW, dstH, dstW);
    return dst;
}

// Pushes the source rows in the given order and gives back the whole destination.
Pixels streamed(const Pixels& src, int srcW, int srcH, int dstW, int dstH,
                const std::vector<int>& order) {
    AndShrinker shrinker(srcW, srcH, dstW, dstH);
    for (int y : order) {
        shrinker.PushRow(y, src.data() + static_cast<size_t>(y) * srcW);
    }
    Pixels dst;
    // The rows are read only after the last push, as a destination row is complete only when all
    // its source rows have been combined.
    for (int y = 0; y < dstH; ++y) {
        dst.insert(dst.end(), shrinker.Row(y), shrinker.Row(y) + dstW);
    }
    return dst;
}

std::vector<int> rowsInOrder(int count) {
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

TEST(AndShrink, OneToOneIsACopy) {
    const Pixels src = randomPixels(7 * 5, 1);
    EXPECT_EQ(oneShot(src, 7, 5, 7, 5), src);
    EXPECT_EQ(streamed(src, 7, 5, 7, 5, rowsInOrder(5)), src);
}

TEST(AndShrink, BlackInADroppedRowOrColumnWins) {
    // 4 x 4 into 2 x 2: destination pixel (1, 0) takes source columns 2 and 3 of rows 0 and 1.
    for (const auto& [x, y] :
         {std::pair{2, 0}, std::pair{3, 0}, std::pair{2, 1}, std::pair{3, 1}}) {
        SCOPED_TRACE("black at " + std::to_string(x) + ", " + std::to_string(y));
        Pixels src(16, White);
        src[y * 4 + x] = Black;
        EXPECT_EQ(oneShot(src, 4, 4, 2, 2), Pixels({White, Black, White, White}));
    }
}

TEST(AndShrink, CombinesChannelBitsByAnd) {
    // The first two pixels share only the high half of green: F0F0F0 AND 0FFF00 is 00F000. The
    // last two give 00FFFF. As 2 x 2 all four meet in one pixel, again 00F000; as 4 x 1 each pair
    // keeps its own.
    const Pixels src = {0xFFF0F0F0u, 0xFF0FFF00u, 0xFFFFFFFFu, 0xFF00FFFFu};
    EXPECT_EQ(oneShot(src, 2, 2, 1, 1), Pixels({0xFF00F000u}));
    EXPECT_EQ(oneShot(src, 4, 1, 2, 1), Pixels({0xFF00F000u, 0xFF00FFFFu}));
}

TEST(AndShrink, MapsColumnsAndRowsDownward) {
    // 101 -> 50: source column s lands in s * 50 / 101 (rounded down). Black in exactly one
    // source column or row must show in exactly that destination column or row.
    for (int s = 0; s < 101; ++s) {
        Pixels row(101, White);
        row[s] = Black;
        Pixels expected(50, White);
        // Columns 0 to 2 land in 0 (2 * 50 / 101 = 0), column 3 in 1 (150 / 101) and column 100 in
        // 49 (5000 / 101).
        expected[s * 50 / 101] = Black;
        ASSERT_EQ(oneShot(row, 101, 1, 50, 1), expected) << "column " << s;
        // The same along the rows, streamed bottom row first.
        std::vector<int> bottomUp = rowsInOrder(101);
        std::reverse(bottomUp.begin(), bottomUp.end());
        // The same 101 pixels now serve as a picture one pixel wide and 101 high.
        ASSERT_EQ(streamed(row, 1, 101, 1, 50, bottomUp), expected) << "row " << s;
    }
}

TEST(AndShrink, ZeroSizedDestinationDrawsNothing) {
    const Pixels src = randomPixels(6 * 4, 2);
    for (const auto& [w, h] : {std::pair{0, 2}, std::pair{3, 0}, std::pair{0, 0}}) {
        Pixels canvas(12, 0x12345678u);
        AndShrink(src.data(), 6, 4, 6, canvas.data(), w, h, 4);
        EXPECT_EQ(canvas, Pixels(12, 0x12345678u));
        // An empty destination is no error: the shrinker must be built and take every source row
        // without throwing.
        AndShrinker shrinker(6, 4, w, h);
        for (int y = 0; y < 4; ++y) {
            shrinker.PushRow(y, src.data() + y * 6);
        }
    }
}

TEST(AndShrink, StreamingInAnyRowOrderEqualsOneShot) {
    std::mt19937 random(3);
    // Each entry is a source size and a destination size. They cover uneven ratios, a collapse to
    // a single row or column, a loss of just one row and column, and exact thirds.
    const std::pair<int, int> sizes[][2] = {{{37, 23}, {17, 9}},  {{101, 55}, {50, 27}},
                                            {{64, 64}, {64, 1}},  {{64, 64}, {1, 64}},
                                            {{300, 7}, {299, 6}}, {{9, 9}, {3, 3}}};
    for (const auto& [from, to] : sizes) {
        SCOPED_TRACE(std::to_string(from.first) + " x " + std::to_string(from.second) + " -> " +
                     std::to_string(to.first) + " x " + std::to_string(to.second));
        const Pixels src = randomPixels(static_cast<size_t>(from.first) * from.second, random());
        std::vector<int> order = rowsInOrder(from.second);
        std::shuffle(order.begin(), order.end(), random);
        EXPECT_EQ(streamed(src, from.first, from.second, to.first, to.second, order),
                  oneShot(src, from.first, from.second, to.first, to.second));
    }
}

TEST(AndShrink, WritesOnlyItsRectangleOfALargerSurface) {
    // The copy lands at (2, 1) of a 10 x 6 surface whose rows are 10 pixels apart.
    const Pixels src = randomPixels(8 * 6, 4);
    // Starting from Black proves that old content is replaced, since an AND with it would leave
    // Black everywhere.
    Pixels surface(60, Black);
    // The pointer skips one row of 10 and two columns, to the copy's top left pixel; the last
    // argument is the distance between rows in pixels.
    AndShrinker shrinker(8, 6, 5, 3, surface.data() + 10 + 2, 10);
    for (int y = 5; y >= 0; --y) {
        shrinker.PushRow(y, src.data() + y * 8);
    }
    const Pixels expected = oneShot(src, 8, 6, 5, 3);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
            // Surface position (2, 1) is expected[0], and (6, 3) is expected[14], the last of the
            // 5 x 3 pixels.
            EXPECT_EQ(surface[y * 10 + x], inside ? expected[(y - 1) * 5 + x - 2] : Black)
                << "x " << x << " y " << y;
        }
    }
}

TEST(AndShrink, RefusesToEnlargeAndRowsOutside) {
    // One side larger than the source is enough for a refusal, even when the other fits; a
    // negative size is refused too.
    EXPECT_THROW(AndShrinker(4, 4, 5, 4), std::invalid_argument);
    EXPECT_THROW(AndShrinker(4, 4, 4, 5), std::invalid_argument);
    EXPECT_THROW(AndShrinker(4, 4, -1, 4), std::invalid_argument);
    AndShrinker shrinker(4, 4, 2, 2);
    const Pixels row(4, White);
    // Source rows run from 0 to 3 and destination rows from 0 to 1, so 4 and 2 are the first ones
    // outside.
    EXPECT_THROW(shrinker.PushRow(4, row.data()), std::out_of_range);
    EXPECT_THROW(shrinker.PushRow(-1, row.data()), std::out_of_range);
    EXPECT_THROW(shrinker.Row(2), std::out_of_range);
}

} // namespace
