/*
 * Checks how a saver form turns a BMP file, two scale percentages and a step size into a framed
 * picture. Each test writes its own file, hands it to Prepare, then reads the result from the
 * form's fields and, pixel by pixel, through At. Failures are told apart by what they leave
 * behind: a yellow replacement picture and no message box, or one box and no picture.
 */
#include "platform/Canvas.h"
#include "qtsupport/ModalWatch.h"
#include "qtsupport/SaverPicture.h"
#include "saver/SaverForm.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t White = 0xFFFFFF;

// A saver window whose picture the test prepares, and a directory for the picture files.
class PictureTest : public ::testing::Test, protected SaverPicture {
protected:
    // Columns [from, to) of row y all have the colour.
    bool RowIs(int y, int from, int to, TColor color) const {
        // An empty range counts as true. The table's 0% case needs this: its drawn width is 0, so
        // the white check runs from column 2 to column 2.
        for (int x = from; x < to; ++x) {
            if (At(x, y) != color) {
                return false;
            }
        }
        return true;
    }

    TempDir dir;
};

// The first five fields are the input, the last four the expected result. Each picture side is the
// drawn side plus 3 x step + 2 of black frame: 100 drawn at step 10 gives 132. The drawn width is
// listed, not computed, because 101 columns at 50% become 50 at step 1 but 51 at step 2.
struct Geometry {
    int width, height;
    double xPercent, yPercent;
    int16_t step;
    int pictureWidth, pictureHeight;
    int drawnWidth, drawnHeight;
};

TEST_F(PictureTest, FramesAndScalesAsTheGeometryTableSays) {
    const std::vector<Geometry> cases{
        {100, 50, 100, 100, 1, 105, 55, 100, 50},  {100, 50, 100, 100, 0, 102, 52, 100, 50},
        {100, 50, 100, 100, 10, 132, 82, 100, 50}, {101, 50, 50, 100, 1, 55, 55, 50, 50},
        {101, 50, 50, 100, 2, 59, 58, 51, 50},     {100, 50, 0, 100, 1, 5, 55, 0, 50},
    };
    for (const Geometry& g : cases) {
        const std::string file = dir.file("white.bmp");
        ASSERT_TRUE(bmpfile::writeRgb24(file, g.width, g.height, [](int, int) { return White; }));
        Prepare(file, g.xPercent, g.yPercent, g.step);
        SCOPED_TRACE(testing::Message()
                     << g.width << "x" << g.height << " at " << g.xPercent << "% step " << g.step);
        ASSERT_NE(saver->Picture, nullptr);
        EXPECT_EQ(saver->PictureWidth, g.pictureWidth);
        EXPECT_EQ(saver->PictureHeight, g.pictureHeight);
        EXPECT_EQ(saver->Picture->Width(), g.pictureWidth);
        EXPECT_EQ(saver->Picture->Height(), g.pictureHeight);
        const int S = g.step;
        // A row through the drawn area, where frame, white and frame follow one another; row 27
        // for step 1 and a drawn height of 50.
        const int middle = S + 1 + g.drawnHeight / 2;
        // Frame: S + 1 on the left and top, 2 x S + 1 on the right and bottom, all black.
        EXPECT_TRUE(RowIs(middle, 0, S + 1, clBlack));
        EXPECT_TRUE(RowIs(middle, S + 1, S + 1 + g.drawnWidth, clWhite));
        EXPECT_TRUE(RowIs(middle, S + 1 + g.drawnWidth, g.pictureWidth, clBlack));
        EXPECT_EQ(g.pictureWidth - (S + 1 + g.drawnWidth), 2 * S + 1);
        for (int y = 0; y < S + 1; ++y) {
            EXPECT_TRUE(RowIs(y, 0, g.pictureWidth, clBlack)) << "row " << y;
        }
        for (int y = S + 1 + g.drawnHeight; y < g.pictureHeight; ++y) {
            EXPECT_TRUE(RowIs(y, 0, g.pictureWidth, clBlack)) << "row " << y;
        }
    }
}

TEST_F(PictureTest, ShrinkCombinesDroppedPixelsByAnd) {
    const std::string file = dir.file("dots.bmp");
    // A white picture with a single black pixel in an odd row and column, which a 2:1 shrink
    // drops; the AND keeps it.
    ASSERT_TRUE(bmpfile::writeRgb24(file, 8, 8,
                                    [](int x, int y) { return (x == 5 && y == 3) ? 0u : White; }));
    // Halving 8 x 8 gives 4 x 4, and step 0 adds one black line on each side. Source pixel (5, 3)
    // falls into drawn pixel (2, 1), and the frame shifts that by one each way.
    Prepare(file, 50, 50, 0);
    ASSERT_EQ(saver->PictureWidth, 4 + 2);
    EXPECT_EQ(At(1 + 2, 1 + 1), clBlack);
    EXPECT_EQ(At(1 + 1, 1 + 1), clWhite);
    // Colours combine bit by bit: red AND yellow is red.
    ASSERT_TRUE(
        bmpfile::writeRgb24(file, 2, 1, [](int x, int) { return x == 0 ? 0xFF0000u : 0xFFFF00u; }));
    // Two columns shrink to one, and 0xFF0000 AND 0xFFFF00 leaves 0xFF0000; an average would give
    // orange.
    Prepare(file, 50, 100, 0);
    EXPECT_EQ(At(1, 1), clRed);
}

TEST_F(PictureTest, MissingFileGivesTheYellowErrorPictureSilently) {
    ModalWatch boxes;
    Prepare(dir.file("missing.bmp"), 100, 100, 1);
    EXPECT_TRUE(boxes.Boxes.empty());
    ASSERT_NE(saver->Picture, nullptr);
    // The replacement picture is framed like any other: 282 x 40 drawn plus 5 each way at step 1.
    // So yellow runs from (2, 2) to (283, 41), and the checks sit on both sides of that edge.
    EXPECT_EQ(saver->PictureWidth, 287);
    EXPECT_EQ(saver->PictureHeight, 45);
    EXPECT_EQ(At(2, 2), clYellow);
    EXPECT_EQ(At(283, 41), clYellow);
    EXPECT_EQ(At(284, 41), clBlack);
    EXPECT_EQ(At(1, 1), clBlack);
    int black = 0;
    for (int y = 2 + 7; y < 2 + 35; ++y) {
        for (int x = 2 + 5; x < 2 + 200; ++x) {
            black += At(x, y) == clBlack ? 1 : 0;
        }
    }
    EXPECT_GT(black, 200) << "the text is drawn in black";

    // It is scaled as well: half of 282 x 40 is 141 x 20, again plus the frame.
    Prepare(dir.file("missing.bmp"), 50, 50, 1);
    EXPECT_EQ(saver->PictureWidth, 141 + 2 + 3);
    EXPECT_EQ(saver->PictureHeight, 20 + 2 + 3);
}

TEST_F(PictureTest, AFileThatIsNoPictureTakesTheErrorPicturePath) {
    const std::string file = dir.file("text.bmp");
    FILE* out = std::fopen(file.c_str(), "wb");
    // Starts with the BMP signature, so looking at the first two bytes is not enough to reject it.
    std::fputs("BM this is not a picture", out);
    std::fclose(out);
    ModalWatch boxes;
    Prepare(file, 100, 100, 1);
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(saver->PictureWidth, 287);
}

TEST_F(PictureTest, SuccessGivesTheFullScreenStyle) {
    const std::string file = dir.file("white.bmp");
    ASSERT_TRUE(bmpfile::writeRgb24(file, 10, 10, [](int, int) { return White; }));
    Prepare(file, 100, 100, 1);
    EXPECT_EQ(saver->WindowState(), TWindowState::wsMaximized);
    EXPECT_EQ(saver->FormStyle(), TFormStyle::fsStayOnTop);
    EXPECT_EQ(saver->BorderStyle(), TBorderStyle::bsNone);
    EXPECT_EQ(saver->Color(), clBlack);
}

TEST_F(PictureTest, APictureTooLargeToFrameReportsOutOfSystemResources) {
    const std::string file = dir.file("wide.bmp");
    ASSERT_TRUE(bmpfile::writeRgb24(file, 32767, 1, [](int, int) { return White; }));
    ModalWatch boxes("&OK");
    // The source is as wide as a signed 16-bit number can hold; the frame at step 10 would add 32
    // columns and make it 32799.
    Prepare(file, 100, 100, 10);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "An error has occured: \n\nOut of system resources");
    EXPECT_EQ(saver->Picture, nullptr);
    EXPECT_FALSE(saver->Timer1->Enabled());
    EXPECT_FALSE(static_cast<bool>(Application->OnMessage));
}

TEST_F(PictureTest, ReleaseIsSafeTwiceAndReloadFollowsNewFactors) {
    const std::string file = dir.file("white.bmp");
    ASSERT_TRUE(bmpfile::writeRgb24(file, 100, 50, [](int, int) { return White; }));
    Prepare(file, 100, 100, 1);
    // Installed by hand, so that ReleasePicture has a watch to take away.
    Application->OnMessage = MessageMethod<TSaverFRM, &TSaverFRM::AppMessageFilter>(saver);
    saver->ReleasePicture();
    saver->ReleasePicture();
    EXPECT_EQ(saver->Picture, nullptr);
    EXPECT_FALSE(saver->Timer1->Enabled());
    EXPECT_FALSE(static_cast<bool>(Application->OnMessage));
    EXPECT_EQ(Application->OnMessage.Data, nullptr);

    saver->SetScaling(50, 100);
    // Takes no arguments: the file and step 1 from Prepare still hold, so the file must still be
    // there.
    saver->ReloadPicture();
    ASSERT_NE(saver->Picture, nullptr);
    EXPECT_EQ(saver->PictureWidth, 50 + 5);
    EXPECT_FALSE(saver->Timer1->Enabled()) << "the timer stays off until the window is shown";
}

} // namespace
