// The saver as a user meets it: a full-screen black window on a real X server, the picture
// drifting and bouncing, and the input that ends it.
#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace e2e {
namespace {

constexpr Rgb Green{0, 255, 0};
constexpr Rgb Red{255, 0, 0};

std::string settings(int sensitivity, int mouse, int keyboard, int step = 1, int interval = 10) {
    return settingsText({.sensitivity = sensitivity,
                         .mouse = mouse,
                         .keyboard = keyboard,
                         .step = step,
                         .interval = interval});
}

// The top-left corner of the green picture, or (-1, -1).
Point findGreen(const Screenshot& shot) {
    return findColour(shot, Green);
}

class SaverTest : public ::testing::Test {
protected:
    explicit SaverTest(XServer::Options options = {}) : server_(options) {}

    void start(const std::string& ini, int width = 60, int height = 40) {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("green.bmp", solidBmp(width, height, Green));
        dir_.writeIni(ini);
        if (pointerStart_.x < 0) {
            pointerStart_ = Point{server_.width() / 2, server_.height() / 2};
        }
        server_.movePointer(pointerStart_.x, pointerStart_.y);
        process_ = dir_.start(server_);
        window_ = server_.waitForWindow(SaverCaption);
        ASSERT_TRUE(window_.has_value());
        const bool shown = waitUntil([this] { return findGreen(server_.screenshot()).x >= 0; });
        if (!shown) {
            server_.screenshot().savePng(::testing::TempDir() + "kelvaro-no-picture.png");
        }
        ASSERT_TRUE(shown);
    }

    bool stillRunning(Duration settle = 300ms) {
        return !process_->waitForExit(settle).has_value();
    }

    void expectCleanExit() {
        const ExitStatus status = process_->wait();
        EXPECT_TRUE(status.exited) << status;
        EXPECT_EQ(status.code, 0) << status;
    }

    XServer server_;
    ProgramDir dir_;
    std::unique_ptr<Process> process_;
    std::optional<Window> window_;
    // Where the pointer stands when the saver starts; the screen's centre unless set.
    Point pointerStart_{-1, -1};
};

class SaverOnDisplay : public SaverTest, public ::testing::WithParamInterface<bool> {
protected:
    SaverOnDisplay() : SaverTest(XServer::Options{640, 480, GetParam()}) {}
};

TEST_P(SaverOnDisplay, CoversTheScreenInBlackAndDriftsDownRight) {
    start(settings(30, 1, 1));
    const std::optional<Geometry> geometry = server_.geometry(*window_);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(*geometry, (Geometry{0, 0, 640, 480}));
    const Screenshot shot = server_.screenshot();
    const Point first = findGreen(shot);
    const Geometry picture{first.x, first.y, 60, 40};
    const int green = shot.count(Geometry{0, 0, 640, 480}, Green);
    EXPECT_EQ(shot.count(Geometry{0, 0, 640, 480}, Black) + green, 640 * 480)
        << "nothing but black around the picture";
    EXPECT_EQ(shot.count(picture, Green), green);
    EXPECT_TRUE(waitUntil([&] {
        const Point now = findGreen(server_.screenshot());
        return now.x > first.x + 5 && now.y > first.y + 5;
    }));
    // Topmost: it stays the window under the pointer.
    EXPECT_TRUE(stillRunning());
    server_.tapKey(XK_space);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, SaverOnDisplay, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

class SmallScreen : public SaverTest {
protected:
    SmallScreen() : SaverTest(XServer::Options{320, 240, false}) {}
};

TEST_F(SmallScreen, BouncesAtTheRightAndBottomEdges) {
    // A 60 x 40 picture framed at step 1 is 65 x 45: its left edge turns at 320 - 65 = 255 and
    // its top edge at 240 - 45 = 195, so the image never reaches the last three columns or rows.
    // (The screen is larger than the start positions, 0 to 199, so the picture always starts
    // at least partly on it: a rectangle wholly off the window is never painted, and the
    // picture would not move.)
    start(settings(30, 1, 1, 1, 10));
    // The start position may lie beyond the turning point (it is drawn from 0 to 199), so the
    // far edge is judged once the picture has been seen moving towards it.
    Point previous{-1, -1};
    bool rightward = false;
    bool downward = false;
    int mostX = -1;
    int mostY = -1;
    bool turnedX = false;
    bool turnedY = false;
    waitUntil(
        [&] {
            Point p = findGreen(server_.screenshot());
            if (p.x < 0) {
                return false;
            }
            // The image starts 2 pixels into its frame.
            p = Point{p.x - 2, p.y - 2};
            if (previous.x >= 0) {
                rightward = rightward || p.x > previous.x;
                downward = downward || p.y > previous.y;
            }
            previous = p;
            if (rightward) {
                mostX = std::max(mostX, p.x);
                turnedX = turnedX || (mostX >= 245 && p.x < mostX - 10);
            }
            if (downward) {
                mostY = std::max(mostY, p.y);
                turnedY = turnedY || (mostY >= 185 && p.y < mostY - 10);
            }
            return turnedX && turnedY;
        },
        20000ms, 10ms);
    EXPECT_LE(mostX, 255);
    EXPECT_LE(mostY, 195);
    EXPECT_TRUE(turnedX) << "reached " << mostX;
    EXPECT_TRUE(turnedY) << "reached " << mostY;
}

struct Threshold {
    int sensitivity;
    int tolerated;
};

class MouseTravel : public SaverTest, public ::testing::WithParamInterface<Threshold> {};

TEST_P(MouseTravel, ExactlyTheThresholdIsToleratedOneMoreEnds) {
    // 45 per cent gives 126 pixels and 65 per cent 81; a double-precision evaluation would
    // give 127 and 80.
    start(settings(GetParam().sensitivity, 1, 1));
    const Point start = server_.pointer();
    server_.movePointer(start.x + GetParam().tolerated, start.y);
    server_.movePointer(start.x, start.y - GetParam().tolerated);
    EXPECT_TRUE(stillRunning());
    server_.movePointer(start.x - GetParam().tolerated - 1, start.y);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Sensitivities, MouseTravel,
                         ::testing::Values(Threshold{45, 126}, Threshold{65, 81},
                                           Threshold{30, 161}));

class SaverInput : public SaverTest {};

// Two monitors side by side with the primary on the right: the saver window covers the primary,
// and mouse travel counts from where the pointer stood, as on a single monitor.
class PrimaryOnTheRight : public SaverTest {
protected:
    PrimaryOnTheRight() : SaverTest(XServer::Options{1280, 480, false}) {
        if (server_.ok()) {
            server_.run({"xrandr", "--setmonitor", "left", "640/169x480/127+0+0", "none"});
            server_.run({"xrandr", "--setmonitor", "*right", "640/169x480/127+640+0", "none"});
        }
        pointerStart_ = Point{960, 240};
    }
};

TEST_F(PrimaryOnTheRight, TheSaverCoversThePrimaryAndTravelCountsFromTheStart) {
    start(settings(65, 1, 1));
    EXPECT_EQ(server_.geometry(*window_), (Geometry{640, 0, 640, 480}));
    EXPECT_GE(findGreen(server_.screenshot()).x, 640);
    const Point start = server_.pointer();
    server_.movePointer(start.x + 81, start.y);
    server_.movePointer(start.x, start.y + 81);
    EXPECT_TRUE(stillRunning());
    server_.movePointer(start.x + 82, start.y);
    expectCleanExit();
}

TEST_F(SaverInput, AltAndF10AloneAndClicksDoNotEndItAKeyDoes) {
    start(settings(30, 1, 1));
    server_.tapKey(XK_Alt_L);
    server_.tapKey(XK_F10);
    server_.click(1);
    server_.click(3);
    EXPECT_TRUE(stillRunning(500ms));
    server_.tapKey(XK_a);
    expectCleanExit();
}

TEST_F(SaverInput, BothTriggersOffInTheFileMeansBothOn) {
    start(settings(30, 0, 0));
    server_.tapKey(XK_b);
    expectCleanExit();
}

TEST_F(SaverInput, KeyboardOffLeavesOnlyTheMouse) {
    start(settings(100, 1, 0));
    server_.tapKey(XK_a);
    EXPECT_TRUE(stillRunning());
    server_.movePointerBy(1, 0);
    expectCleanExit();
}

TEST_F(SaverInput, TheHiddenChordShowsTheRedMonogramAndLeavesTheMouse) {
    start(settings(30, 1, 0));
    const Geometry top{0, 0, 640, 45};
    EXPECT_EQ(server_.screenshot().count(top, Red), 0);
    server_.tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return server_.screenshot().count(top, Red) > 50; }));
    // Centred: as much red left of the middle as right of it, give or take a letter's stroke.
    const Screenshot shot = server_.screenshot();
    const int left = shot.count(Geometry{0, 0, 320, 45}, Red);
    const int right = shot.count(Geometry{320, 0, 320, 45}, Red);
    EXPECT_NEAR(left, right, (left + right) / 4);
    EXPECT_EQ(shot.count(Geometry{0, 60, 640, 420}, Red), 0);
    server_.tapKey(XK_a);
    EXPECT_TRUE(stillRunning());
    server_.tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return server_.screenshot().count(top, Red) == 0; }));
    server_.movePointerBy(0, 200);
    expectCleanExit();
}

class Signals : public SaverTest, public ::testing::WithParamInterface<int> {};

TEST_P(Signals, EndTheSaverCleanly) {
    start(settings(30, 1, 1));
    process_->signal(GetParam());
    expectCleanExit();
    EXPECT_TRUE(server_.waitForWindowGone(SaverCaption));
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, Signals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

TEST_F(SaverInput, AMissingPictureShowsTheYellowErrorPicture) {
    ASSERT_TRUE(server_.ok());
    dir_.writeIni("[Bitmap]\nBitmapFileName=nothing-here.bmp\n");
    process_ = dir_.start(server_);
    ASSERT_TRUE(server_.waitForWindow(SaverCaption).has_value());
    const Rgb yellow{255, 255, 0};
    EXPECT_TRUE(waitUntil([&] {
        return server_.screenshot().count(Geometry{0, 0, 640, 480}, yellow) > 282 * 40 / 2;
    }));
    server_.tapKey(XK_a);
    expectCleanExit();
}

TEST_F(SaverInput, APictureTooLargeToFrameEndsTheProgramAfterItsMessage) {
    ASSERT_TRUE(server_.ok());
    dir_.writeFile("wide.bmp", solidBmp(32767, 1, Green));
    dir_.writeIni("[Bitmap]\nBitmapFileName=wide.bmp\n[Animation]\nAnimationStepSize=10\n");
    process_ = dir_.start(server_);
    const std::optional<Window> box = server_.waitForWindow("kelvaro");
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(server_.findViewableWindows(SaverCaption).empty());
    ASSERT_TRUE(server_.waitForFocus(*box));
    server_.tapKey(XK_Return);
    expectCleanExit();
    EXPECT_TRUE(server_.findViewableWindows(SaverCaption).empty());
}

} // namespace
} // namespace e2e
