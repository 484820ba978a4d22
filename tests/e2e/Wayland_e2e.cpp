// The program as a native Wayland client under sway, driven by real pointer and keyboard input:
// the saver over the output and its panel with the picture moving, the input that ends it, the
// dialog and its preview, swayidle starting it, the compositor going away, scaled outputs.
#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

constexpr Rgb Green{0, 255, 0};
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Aqua{0, 255, 255};
constexpr int PictureWidth = 60;
constexpr int PictureHeight = 40;

std::string settings(int sensitivity, int mouse, int keyboard) {
    return settingsText({.sensitivity = sensitivity, .mouse = mouse, .keyboard = keyboard});
}

std::vector<std::string> testEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    return env;
}

// Where the green picture shows in the area, as the smallest rectangle holding every green
// pixel; empty when none shows.
Geometry greenBounds(const Screenshot& shot, const Geometry& area) {
    return colourArea(shot, Green, area).box;
}

class WaylandTest : public ::testing::Test {
protected:
    explicit WaylandTest(SwaySession::Options options = {}) : sway_(options) {}

    void SetUp() override {
        ASSERT_TRUE(sway_.ok());
        ASSERT_TRUE(dir_.ok());
    }

    void writePicture() {
        const std::string size = std::to_string(PictureWidth) + "x" + std::to_string(PictureHeight);
        pid_t pid = startHelper({"/usr/bin/convert", "-size", size, "xc:#00ff00", "-type",
                                 "TrueColor", "BMP3:" + dir_.filePath("green.bmp")},
                                testEnvironment());
        int status = 0;
        ASSERT_TRUE(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0)
            << "ImageMagick did not write the picture";
    }

    // Starts the saver with the pointer in the middle of the first output and waits until its
    // picture shows.
    void startSaver(const std::string& ini) {
        ASSERT_NO_FATAL_FAILURE(writePicture());
        dir_.writeIni(ini);
        sway_.x().movePointer(SwaySession::OutputWidth / 2, SwaySession::OutputHeight / 2);
        run_ = dir_.start(sway_.launch(dir_));
        saver_ = sway_.waitForView(SaverCaption);
        ASSERT_TRUE(saver_) << "no saver window; stderr: " << run_->standardError();
        const bool shown = waitUntil(
            [&] { return greenBounds(sway_.x().screenshot(), sway_.outputArea()).width > 0; });
        if (!shown) {
            sway_.x().screenshot().savePng(::testing::TempDir() + "kelvaro-wayland-no-picture.png");
        }
        ASSERT_TRUE(shown) << "no picture; stderr: " << run_->standardError();
        ASSERT_TRUE(sway_.waitForFocus(SaverCaption));
    }

    bool stillRunning(Duration settle = 300ms) { return !run_->waitForExit(settle).has_value(); }

    void expectCleanExit() {
        const ExitStatus status = run_->wait();
        EXPECT_TRUE(status.exited) << status;
        EXPECT_EQ(status.code, 0) << status << "; stderr: " << run_->standardError();
    }

    // The picture whole and nothing else but black on the output: no trail of where it was.
    void expectOnlyThePicture() {
        const Screenshot shot = sway_.x().screenshot();
        EXPECT_EQ(shot.count(sway_.outputArea(), Green), PictureWidth * PictureHeight);
        EXPECT_EQ(shot.count(sway_.outputArea(), Black) + PictureWidth * PictureHeight,
                  SwaySession::OutputWidth * SwaySession::OutputHeight);
    }

    // Over the time given, how far the picture's top-left corner got from where it first showed,
    // along each axis.
    Point pictureTravel(Duration during) {
        const Geometry first = greenBounds(sway_.x().screenshot(), sway_.outputArea());
        std::this_thread::sleep_for(during);
        const Geometry last = greenBounds(sway_.x().screenshot(), sway_.outputArea());
        return {last.x - first.x, last.y - first.y};
    }

    SwaySession sway_;
    ProgramDir dir_;
    std::unique_ptr<Process> run_;
    std::optional<SwayView> saver_;
};

TEST_F(WaylandTest, TheSaverCoversTheOutputAndItsPanelHidesTheCursorAndThePictureMoves) {
    sway_.x().movePointer(SwaySession::OutputWidth / 2, SwaySession::OutputHeight / 2);
    ASSERT_TRUE(waitUntil([&] { return !sway_.cursorHidden(); })) << "no cursor to begin with";
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30, 1, 1)));
    EXPECT_TRUE(waitUntil([&] { return sway_.cursorHidden(); }));
    EXPECT_TRUE(saver_->fullscreen);
    EXPECT_EQ(saver_->rect, sway_.outputArea());
    const Screenshot shot = sway_.x().screenshot();
    EXPECT_EQ(shot.count(sway_.outputArea(), SwaySession::Background), 0);
    EXPECT_EQ(shot.count(sway_.outputArea(), SwaySession::BarColour), 0);
    // One pixel a step every 10 ms: even a slow machine moves it a good way in a second.
    const Point travel = pictureTravel(1000ms);
    EXPECT_GE(travel.x, 20) << "the picture stands still";
    EXPECT_EQ(travel.x, travel.y) << "the picture drifts down and right, one step on each axis";
    expectOnlyThePicture();
    run_->signal(SIGTERM);
    expectCleanExit();
}

TEST_F(WaylandTest, BackFromAnotherWorkspaceThePictureShowsOnceAndMovesOn) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30, 1, 1)));
    // Away, the compositor answers no frames; the last ones the program sent go through Qt's own
    // buffer, which the output shows whole on the way back.
    ASSERT_TRUE(sway_.swaymsg({"workspace", "2"}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(sway_.swaymsg({"workspace", "1"}));
    ASSERT_TRUE(sway_.waitForFocus(SaverCaption));
    EXPECT_GE(pictureTravel(500ms).x, 10) << "the picture stands still after coming back";
    expectOnlyThePicture();
    run_->signal(SIGTERM);
    expectCleanExit();
}

TEST_F(WaylandTest, ANativeClientInAWaylandSessionEvenWithADisplaySet) {
    ASSERT_NO_FATAL_FAILURE(writePicture());
    dir_.writeIni(settings(30, 1, 1));
    // A desktop session names its XWayland display too; the program still talks Wayland.
    run_ = dir_.start(sway_.launch(dir_, {.env = {{"DISPLAY", sway_.x().displayName()}}}));
    EXPECT_TRUE(sway_.waitForView(SaverCaption)) << "stderr: " << run_->standardError();
    run_->signal(SIGTERM);
    expectCleanExit();
}

struct Threshold {
    int sensitivity;
    int tolerated;
};

class WaylandMouseTravel : public WaylandTest, public ::testing::WithParamInterface<Threshold> {};

TEST_P(WaylandMouseTravel, MeasuredFromWhereThePointerStoodThresholdToleratedOneMoreEnds) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(GetParam().sensitivity, 1, 1)));
    // The first motion goes the whole tolerated way: travel counts from where the pointer stood
    // when the saver came up, not from where it was first seen moving.
    const Point start = sway_.x().pointer();
    sway_.x().movePointer(start.x + GetParam().tolerated, start.y);
    sway_.x().movePointer(start.x, start.y - GetParam().tolerated);
    EXPECT_TRUE(stillRunning());
    sway_.x().movePointer(start.x + GetParam().tolerated + 1, start.y);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Sensitivities, WaylandMouseTravel,
                         ::testing::Values(Threshold{65, 81}, Threshold{45, 126}));

TEST_F(WaylandTest, AKeyEndsTheSaverAltAndClicksDoNot) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30, 1, 1)));
    sway_.x().tapKey(XK_Alt_L);
    sway_.x().click(1);
    EXPECT_TRUE(stillRunning(500ms));
    sway_.x().tapKey(XK_a);
    expectCleanExit();
    EXPECT_TRUE(sway_.waitForViewGone(SaverCaption));
}

TEST_F(WaylandTest, TheHiddenChordShowsTheMonogramAndLeavesTheMouse) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30, 1, 0)));
    const Geometry top{0, 0, SwaySession::OutputWidth, 45};
    EXPECT_EQ(sway_.x().screenshot().count(top, Red), 0);
    sway_.x().tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return sway_.x().screenshot().count(top, Red) > 50; }));
    // The label is Qt's own paint, shown in Qt's buffer after frames that went past it: the
    // picture shows once, where it stands now, and goes on moving from there.
    std::this_thread::sleep_for(200ms);
    const Geometry shown = greenBounds(sway_.x().screenshot(), sway_.outputArea());
    EXPECT_LE(shown.width, PictureWidth) << "a trail beside the picture";
    EXPECT_LE(shown.height, PictureHeight) << "a trail above or below the picture";
    EXPECT_GE(pictureTravel(300ms).x, 5) << "the picture stands still after the label";
    sway_.x().tapKey(XK_a);
    EXPECT_TRUE(stillRunning());
    sway_.x().tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return sway_.x().screenshot().count(top, Red) == 0; }));
    sway_.x().movePointerBy(0, 200);
    expectCleanExit();
}

class WaylandSignals : public WaylandTest, public ::testing::WithParamInterface<int> {};

TEST_P(WaylandSignals, EndTheSaverCleanly) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30, 1, 1)));
    run_->signal(GetParam());
    expectCleanExit();
    EXPECT_TRUE(sway_.waitForViewGone(SaverCaption));
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, WaylandSignals,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

TEST_F(WaylandTest, TheCompositorGoingAwayEndsTheSaverAtOnceWritingNothing) {
    const std::string ini = settings(30, 1, 1);
    ASSERT_NO_FATAL_FAILURE(startSaver(ini));
    sway_.killCompositor();
    // Generous for a second: the end must not wait for anything that will never come.
    const std::optional<ExitStatus> status = run_->waitForExit(1500ms);
    ASSERT_TRUE(status) << "still running without its compositor";
    EXPECT_EQ(status->signal, 0) << *status;
    EXPECT_FALSE(status->coreDumped);
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), ini);
}

class WaylandDialog : public WaylandTest {
protected:
    void openDialog() {
        run_ = dir_.start(sway_.launch(dir_, {.args = {"/C"}}));
        dialog_ = sway_.waitForView(DialogCaption);
        ASSERT_TRUE(dialog_) << "no dialog; stderr: " << run_->standardError();
        ASSERT_TRUE(sway_.waitForView(AboutCaption)) << "no about message";
        ASSERT_TRUE(sway_.waitForFocus(AboutCaption));
        sway_.x().tapKey(XK_Return);
        ASSERT_TRUE(sway_.waitForViewGone(AboutCaption));
        ASSERT_TRUE(sway_.waitForFocus(DialogCaption));
    }

    bool fileHolds(const std::string& text) const {
        return waitUntil([&] { return dir_.readFile("kelvaro.ini") == text; });
    }

    std::optional<SwayView> dialog_;
};

TEST_F(WaylandDialog, KeepsItsOwnSizeAndDefaultApplyCloseWriteTheFile) {
    ASSERT_NO_FATAL_FAILURE(openDialog());
    // A fixed size floats it on a tiling compositor instead of stretching it over the output.
    EXPECT_TRUE(dialog_->floating);
    EXPECT_EQ(dialog_->rect.width, 528);
    EXPECT_EQ(dialog_->rect.height, 327);
    EXPECT_FALSE(dir_.exists("kelvaro.ini"));

    sway_.x().tapKey(XK_d, AltKey);
    sway_.x().tapKey(XK_a, AltKey);
    EXPECT_TRUE(fileHolds(DefaultsWritten)) << dir_.readFile("kelvaro.ini").value_or("(none)");
    sway_.x().tapKey(XK_c, AltKey);
    expectCleanExit();
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), DefaultsWritten);
}

TEST_F(WaylandDialog, ThePreviewCoversTheOutputAndAKeyReturnsToTheDialog) {
    const std::string stored = "[Input]\nMouseSensitivity=30\n";
    dir_.writeIni(stored);
    ASSERT_NO_FATAL_FAILURE(openDialog());

    sway_.x().tapKey(XK_p, AltKey);
    std::optional<SwayView> preview = sway_.waitForView(SaverCaption);
    ASSERT_TRUE(preview) << "no preview; stderr: " << run_->standardError();
    EXPECT_TRUE(waitUntil([&] {
        std::optional<SwayView> now = sway_.view(SaverCaption);
        return now && now->fullscreen && now->rect == sway_.outputArea();
    }));
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = sway_.x().screenshot();
        return shot.count(sway_.outputArea(), Aqua) == 0 &&
               shot.count(sway_.outputArea(), SwaySession::BarColour) == 0;
    })) << "the preview covers the dialog and the panel";
    ASSERT_TRUE(sway_.waitForFocus(SaverCaption));
    sway_.x().tapKey(XK_x);
    ASSERT_TRUE(sway_.waitForViewGone(SaverCaption));

    ASSERT_TRUE(sway_.waitForFocus(DialogCaption));
    EXPECT_TRUE(waitUntil([&] {
        return sway_.x().screenshot().count(sway_.outputArea(), Aqua) > 1000;
    })) << "the dialog shows again";
    EXPECT_TRUE(run_->running());
    EXPECT_FALSE(sway_.view(AboutCaption));
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);

    sway_.x().tapKey(XK_c, AltKey);
    expectCleanExit();
}

TEST_F(WaylandDialog, ThePreviewMovesThePictureWithoutTrailsAndTheDialogShowsAgainAfter) {
    ASSERT_NO_FATAL_FAILURE(writePicture());
    const std::string stored = settings(30, 1, 1);
    dir_.writeIni(stored);
    ASSERT_NO_FATAL_FAILURE(openDialog());

    sway_.x().tapKey(XK_p, AltKey);
    ASSERT_TRUE(sway_.waitForView(SaverCaption)) << "no preview; stderr: " << run_->standardError();
    ASSERT_TRUE(waitUntil([&] {
        return sway_.x().screenshot().count(sway_.outputArea(), Green) ==
               PictureWidth * PictureHeight;
    })) << "no picture in the preview";
    ASSERT_TRUE(sway_.waitForFocus(SaverCaption));
    EXPECT_GE(pictureTravel(500ms).x, 10) << "the picture stands still";
    expectOnlyThePicture();

    sway_.x().tapKey(XK_x);
    ASSERT_TRUE(sway_.waitForViewGone(SaverCaption));
    ASSERT_TRUE(sway_.waitForFocus(DialogCaption));
    EXPECT_TRUE(waitUntil([&] {
        return sway_.x().screenshot().count(sway_.outputArea(), Aqua) > 1000;
    })) << "the dialog shows again";
    EXPECT_EQ(sway_.x().screenshot().count(sway_.outputArea(), Green), 0)
        << "the preview's picture is left on the output";
    sway_.x().tapKey(XK_c, AltKey);
    expectCleanExit();
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);
}

TEST_F(WaylandTest, SwayidleStartsTheSaverAndStartsItAgainAfterInputEndsIt) {
    ASSERT_NO_FATAL_FAILURE(writePicture());
    dir_.writeIni(settings(30, 1, 1));
    // The directory goes to the session's user, as a run there needs.
    sway_.launch(dir_);
    std::vector<std::string> argv = sway_.asUser();
    argv.insert(argv.end(), {"swayidle", "timeout", "1", dir_.programPath()});
    const pid_t idle = startHelper(argv, sway_.sessionEnv());
    ASSERT_GT(idle, 0);
    for (int round = 0; round < 2; ++round) {
        std::optional<SwayView> saver = sway_.waitForView(SaverCaption, 10s);
        ASSERT_TRUE(saver) << "round " << round << ": swayidle did not start the saver";
        EXPECT_TRUE(saver->fullscreen);
        ASSERT_TRUE(sway_.waitForFocus(SaverCaption));
        sway_.x().tapKey(XK_a);
        ASSERT_TRUE(sway_.waitForViewGone(SaverCaption)) << "round " << round;
    }
    stopHelper(idle, 2000ms);
}

class WaylandScaled : public WaylandTest, public ::testing::WithParamInterface<double> {};

TEST_P(WaylandScaled, CoversTheOutputAndShowsThePictureWholeWithoutTrails) {
    const double scale = GetParam();
    ASSERT_TRUE(sway_.swaymsg({"output", "X11-1", "scale", std::to_string(scale)}));
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30, 1, 1)));
    EXPECT_TRUE(saver_->fullscreen);
    const Screenshot shot = sway_.x().screenshot();
    EXPECT_EQ(shot.count(sway_.outputArea(), SwaySession::Background), 0);
    EXPECT_EQ(shot.count(sway_.outputArea(), SwaySession::BarColour), 0);

    const Point travel = pictureTravel(1000ms);
    EXPECT_GE(travel.x, 20) << "the picture stands still";
    // Whole: its logical size times the scale, give or take an edge's pixel that the scaling
    // blends with the black around it.
    const Screenshot later = sway_.x().screenshot();
    const Geometry bounds = greenBounds(later, sway_.outputArea());
    EXPECT_NEAR(bounds.width, PictureWidth * scale, 2);
    EXPECT_NEAR(bounds.height, PictureHeight * scale, 2);
    // No trails: nothing but black outside the picture.
    const Geometry around{bounds.x - 2, bounds.y - 2, bounds.width + 4, bounds.height + 4};
    const int notBlack = SwaySession::OutputWidth * SwaySession::OutputHeight -
                         later.count(sway_.outputArea(), Black);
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
