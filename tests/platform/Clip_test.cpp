// The X11 presenter's clips agree with Qt's region arithmetic, which they stand in for: the
// few rectangles of a moving picture's copies held in place, and regions beyond them.
#include "platform/backend/x11/Clip.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QRegion>

namespace {

// Rebuilds the region by walking the clip's own rectangles, so its iteration is tested apart from
// Region(). An empty clip gives an empty region.
QRegion regionOf(const Clip& clip) {
    QRegion region;
    for (const QRect& rect : clip) {
        region += rect;
    }
    return region;
}

// The step cases leave thin strips: picture less its copy moved by (1, 1) is the row y = 100, 305
// wide, and the column x = 100, 204 high.
TEST(Clip, LessAnotherAndWithinARectangleAgreeWithQtsRegions) {
    const QRect picture(100, 100, 305, 205);
    const struct {
        const char* name;
        QRegion a;
        QRect b;
    } cases[] = {
        {"a step down and right", picture, picture.translated(1, 1)},
        {"a step up and left", picture, picture.translated(-1, -1)},
        {"a step down and left", picture, picture.translated(-1, 1)},
        {"inside, all four sides left", picture, picture.adjusted(5, 5, -5, -5)},
        {"apart", picture, QRect(0, 0, 10, 10)},
        {"covering", picture, picture.adjusted(-1, -1, 1, 1)},
        {"the same", picture, picture},
        {"two rectangles less one", QRegion(picture) + QRect(500, 0, 50, 50),
         picture.translated(2, 0)},
        {"more than four rectangles",
         QRegion(0, 0, 10, 10) + QRect(20, 0, 10, 10) + QRect(40, 0, 10, 10) +
             QRect(0, 20, 10, 10) + QRect(20, 20, 10, 10),
         QRect(5, 5, 30, 30)},
    };
    for (const auto& c : cases) {
        const Clip a(c.a);
        // The same difference is checked twice, here through the rectangles and next through
        // Region(), so the two views of a clip must agree with each other as well.
        EXPECT_EQ(regionOf(a.Without(Clip(c.b))), c.a - QRegion(c.b)) << c.name;
        EXPECT_EQ(a.Without(Clip(c.b)).Region(), c.a - QRegion(c.b)) << c.name;
        EXPECT_EQ(regionOf(a.Within(c.b)), c.a & c.b) << c.name;
        // Only "covering" and "the same" leave nothing here.
        EXPECT_EQ(a.Without(Clip(c.b)).IsEmpty(), (c.a - QRegion(c.b)).isEmpty()) << c.name;
    }
}

TEST(Clip, AddsAndSubtractsLikeARegion) {
    Clip clip;
    QRegion region;
    const QRect rects[] = {QRect(0, 0, 50, 50),
                           QRect(10, 10, 20, 20),
                           QRect(40, 40, 50, 50),
                           QRect(200, 0, 10, 10),
                           QRect(0, 200, 10, 10),
                           QRect(300, 300, 5, 5),
                           QRect()};
    // Comparing after each step shows which addition went wrong. The second rectangle lies inside
    // the first, the third overlaps its corner, and the null one must change nothing.
    for (const QRect& rect : rects) {
        clip.Add(rect);
        region += rect;
        EXPECT_EQ(regionOf(clip), region);
    }
    // This cuts the first square to an L and takes a 5 by 5 corner, 40 to 44 each way, from the
    // third.
    clip.Subtract(QRect(0, 0, 45, 45));
    region -= QRect(0, 0, 45, 45);
    EXPECT_EQ(regionOf(clip), region);
    EXPECT_TRUE(Clip(QRect(5, 5, 0, 3)).IsEmpty());
}

} // namespace
