// The program as a native Wayland client under sway, driven by real pointer and keyboard input:
// what every compositor passes (CompositorCases.h) with sway's panel among what the saver covers
// and its floating dialog, and sway's own: another workspace and back, a DISPLAY that is set, the
// preview's picture, scaled outputs.
#include "CompositorCases.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace e2e {
namespace {

class WaylandTest : public X11BackendTest<SwaySession> {
protected:
    explicit WaylandTest(const SwaySession::Options& options = {}) : X11BackendTest(options) {}

    std::vector<Rgb> desktopColours() const override {
        return {SwaySession::Background, SwaySession::BarColour};
    }

    void expectOnlyThePicture() override {
        const Screenshot shot = session_.x().screenshot();
        EXPECT_EQ(shot.count(session_.outputArea(), Green), PictureWidth * PictureHeight);
        EXPECT_EQ(shot.count(session_.outputArea(), Black) + PictureWidth * PictureHeight,
                  OutputWidth * OutputHeight);
    }

    void expectDialogPlaced() override {
        // A fixed size floats it on a tiling compositor instead of stretching it over the output.
        EXPECT_TRUE(dialog_->floating);
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Sway, CompositorCases, WaylandTest);
INSTANTIATE_TYPED_TEST_SUITE_P(Sway, X11BackendCases, WaylandTest);

TEST_F(WaylandTest, BackFromAnotherWorkspaceThePictureShowsOnceAndMovesOn) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    // Away, the compositor answers no frames; the last ones the program sent go through Qt's own
    // buffer, which the output shows whole on the way back.
    ASSERT_TRUE(session_.swaymsg({"workspace", "2"}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(session_.swaymsg({"workspace", "1"}));
    ASSERT_TRUE(session_.waitForFocus(SaverCaption));
    EXPECT_GE(pictureTravel(10).x, 10) << "the picture stands still after coming back";
    expectOnlyThePicture();
    run_->signal(SIGTERM);
    expectCleanExit();
}

TEST_F(WaylandTest, ANativeClientInAWaylandSessionEvenWithADisplaySet) {
    dir_.writeIni(settings(30));
    // A desktop session names its XWayland display too; the program still talks Wayland.
    run_ = dir_.start(session_.launch(dir_, {.env = {{"DISPLAY", session_.x().displayName()}}}));
    EXPECT_TRUE(session_.waitForView(SaverCaption)) << "stderr: " << run_->standardError();
    run_->signal(SIGTERM);
    expectCleanExit();
}

TEST_F(WaylandTest, ThePreviewMovesThePictureWithoutTrailsAndTheDialogShowsAgainAfter) {
    const std::string stored = settings(30);
    dir_.writeIni(stored);
    ASSERT_NO_FATAL_FAILURE(openDialog());

    session_.x().tapKey(XK_p, AltKey);
    ASSERT_TRUE(session_.waitForView(SaverCaption))
        << "no preview; stderr: " << run_->standardError();
    ASSERT_TRUE(waitUntil([&] {
        return session_.x().screenshot().count(session_.outputArea(), Green) ==
               PictureWidth * PictureHeight;
    })) << "no picture in the preview";
    ASSERT_TRUE(session_.waitForFocus(SaverCaption));
    EXPECT_GE(pictureTravel(10).x, 10) << "the picture stands still";
    expectOnlyThePicture();

    session_.x().tapKey(XK_x);
    ASSERT_TRUE(session_.waitForViewGone(SaverCaption));
    ASSERT_TRUE(session_.waitForFocus(DialogCaption));
    EXPECT_TRUE(waitUntil([&] {
        return session_.x().screenshot().count(session_.outputArea(), Aqua) > 1000;
    })) << "the dialog shows again";
    EXPECT_EQ(session_.x().screenshot().count(session_.outputArea(), Green), 0)
        << "the preview's picture is left on the output";
    session_.x().tapKey(XK_c, AltKey);
    expectCleanExit();
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);
}

class WaylandScaled : public WaylandTest, public ::testing::WithParamInterface<double> {};

TEST_P(WaylandScaled, CoversTheOutputAndShowsThePictureWholeWithoutTrails) {
    const double scale = GetParam();
    ASSERT_TRUE(session_.swaymsg({"output", "X11-1", "scale", std::to_string(scale)}));
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    EXPECT_TRUE(saver_->fullscreen);
    const Screenshot shot = session_.x().screenshot();
    EXPECT_EQ(shot.count(session_.outputArea(), SwaySession::Background), 0);
    EXPECT_EQ(shot.count(session_.outputArea(), SwaySession::BarColour), 0);

    const Point travel = pictureTravel(20);
    EXPECT_GE(travel.x, 20) << "the picture stands still";
    // Whole: its logical size times the scale, give or take an edge's pixel that the scaling
    // blends with the black around it.
    const Screenshot later = session_.x().screenshot();
    const Geometry bounds = greenBounds(later, session_.outputArea());
    EXPECT_NEAR(bounds.width, PictureWidth * scale, 2);
    EXPECT_NEAR(bounds.height, PictureHeight * scale, 2);
    // No trails: nothing but black outside the picture.
    const Geometry around{bounds.x - 2, bounds.y - 2, bounds.width + 4, bounds.height + 4};
    const int notBlack = SwaySession::OutputWidth * SwaySession::OutputHeight -
                         later.count(session_.outputArea(), Black);
    const int notBlackAround = around.width * around.height - later.count(around, Black);
    EXPECT_EQ(notBlack - notBlackAround, 0);
    run_->signal(SIGTERM);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(OutputScales, WaylandScaled, ::testing::Values(1.0, 2.0, 1.5),
                         [](const auto& info) {
                             return info.param == 1.0   ? std::string("Scale1")
                                    : info.param == 2.0 ? std::string("Scale2")
                                                        : std::string("Scale1_5");
                         });

} // namespace
} // namespace e2e
