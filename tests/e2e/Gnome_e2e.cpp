// The program as a native Wayland client under GNOME Shell, driven by real input through the
// shell: keys through the Xvfb under it, the pointer through mutter's remote desktop interface.
// The saver over the output and its top bar with the picture moving, the input that ends it,
// the signals and the shell going away.
#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace e2e {
namespace {

constexpr Rgb Green{0, 255, 0};
constexpr int PictureWidth = 60;
constexpr int PictureHeight = 40;
// The shell's pointer lights about 130 pixels.
constexpr int PointerPixels = 300;

std::string settings(int sensitivity) {
    return settingsText({.sensitivity = sensitivity, .mouse = 1, .keyboard = 1});
}

Geometry greenBounds(const Screenshot& shot, const Geometry& area) {
    return colourArea(shot, Green, area).box;
}

class GnomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = GnomeSession::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(gnome_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("green.bmp", solidBmp(PictureWidth, PictureHeight, Green));
    }

    // Starts the saver with the pointer standing in the middle of the output and waits until
    // the picture shows with nothing else lit but, for a while, the pointer: the shell draws a
    // client's blank cursor only from the pointer's next motion on, and the first motion after
    // a new surface comes under the pointer it drops. One motion that goes nowhere does both,
    // so that the pointer is hidden and every measured move counts.
    void startSaver(const std::string& ini) {
        dir_.writeIni(ini);
        ASSERT_TRUE(gnome_.centrePointer());
        std::this_thread::sleep_for(300ms);
        run_ = dir_.start(gnome_.launch(dir_));
        const Geometry output = gnome_.outputArea();
        ASSERT_TRUE(waitUntil(
            [&] {
                const Screenshot shot = gnome_.x().screenshot();
                return shot.count(output, Green) == PictureWidth * PictureHeight &&
                       shot.count(output, Black) + PictureWidth * PictureHeight >=
                           output.width * output.height - PointerPixels;
            },
            10s))
            << "the saver does not cover the output; stderr: " << run_->standardError();
        ASSERT_TRUE(gnome_.pointer().moveBy(0, 0));
        ASSERT_TRUE(waitUntil([&] { return onlyThePicture(gnome_.x().screenshot()); }))
            << "something beside the picture shows";
    }

    // Whether the output shows the whole picture and black around it, nothing else: no top
    // bar, no pointer, no trails.
    bool onlyThePicture(const Screenshot& shot) const {
        const Geometry output = gnome_.outputArea();
        const Geometry bounds = greenBounds(shot, output);
        return shot.count(output, Green) == PictureWidth * PictureHeight &&
               shot.count(output, Black) + PictureWidth * PictureHeight ==
                   output.width * output.height &&
               bounds.width == PictureWidth && bounds.height == PictureHeight;
    }

    bool stillRunning(Duration settle = 300ms) { return !run_->waitForExit(settle).has_value(); }

    void expectCleanExit() {
        const ExitStatus status = run_->wait();
        EXPECT_TRUE(status.exited) << status;
        EXPECT_EQ(status.code, 0) << status << "; stderr: " << run_->standardError();
    }

    GnomeSession gnome_;
    ProgramDir dir_;
    std::unique_ptr<Process> run_;
};

TEST_F(GnomeTest, TheSaverCoversTheOutputAndTheTopBarHidesThePointerAndThePictureMoves) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    const Geometry first = greenBounds(gnome_.x().screenshot(), gnome_.outputArea());
    std::this_thread::sleep_for(1000ms);
    const Screenshot later = gnome_.x().screenshot();
    const Geometry last = greenBounds(later, gnome_.outputArea());
    EXPECT_GE(last.x - first.x, 20) << "the picture stands still";
    EXPECT_EQ(last.x - first.x, last.y - first.y);
    EXPECT_TRUE(onlyThePicture(later)) << "something beside the picture shows";
    run_->signal(SIGTERM);
    expectCleanExit();
}

struct Threshold {
    int sensitivity;
    int tolerated;
};

class GnomeMouseTravel : public GnomeTest, public ::testing::WithParamInterface<Threshold> {};

TEST_P(GnomeMouseTravel, MeasuredFromThePointersEnterThresholdToleratedOneMoreEnds) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(GetParam().sensitivity)));
    const int tolerated = GetParam().tolerated;
    ASSERT_TRUE(gnome_.pointer().moveBy(tolerated, 0));
    ASSERT_TRUE(gnome_.pointer().moveBy(-tolerated, -tolerated));
    EXPECT_TRUE(stillRunning());
    ASSERT_TRUE(gnome_.pointer().moveBy(tolerated + 1, tolerated));
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Sensitivities, GnomeMouseTravel,
                         ::testing::Values(Threshold{65, 81}, Threshold{45, 126}));

TEST_F(GnomeTest, AKeyEndsTheSaverAltAndClicksDoNot) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    gnome_.x().tapKey(XK_Alt_L);
    ASSERT_TRUE(gnome_.pointer().click());
    EXPECT_TRUE(stillRunning(500ms));
    gnome_.x().tapKey(XK_a);
    expectCleanExit();
}

class GnomeSignals : public GnomeTest, public ::testing::WithParamInterface<int> {};

TEST_P(GnomeSignals, EndTheSaverCleanly) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    run_->signal(GetParam());
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, GnomeSignals,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

TEST_F(GnomeTest, TheShellGoingAwayEndsTheSaverAtOnceWritingNothing) {
    const std::string ini = settings(30);
    ASSERT_NO_FATAL_FAILURE(startSaver(ini));
    gnome_.killCompositor();
    const std::optional<ExitStatus> status = run_->waitForExit(1500ms);
    ASSERT_TRUE(status) << "still running without its compositor";
    EXPECT_EQ(status->signal, 0) << *status;
    EXPECT_FALSE(status->coreDumped);
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), ini);
}

} // namespace
} // namespace e2e
