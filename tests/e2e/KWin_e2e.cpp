// The program as a native Wayland client under KWin, the KDE Plasma compositor, driven by real
// pointer and keyboard input: the saver over the wallpaper with the picture moving, the input
// that ends it, the dialog and its preview, swayidle starting it through KWin's idle protocol,
// the compositor going away, two outputs and a scaled one.
#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace e2e {
namespace {

constexpr Rgb Green{0, 255, 0};
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Aqua{0, 255, 255};
constexpr int PictureWidth = 60;
constexpr int PictureHeight = 40;

std::string settings(int sensitivity, int keyboard = 1) {
    return settingsText({.sensitivity = sensitivity, .mouse = 1, .keyboard = keyboard});
}

Geometry greenBounds(const Screenshot& shot, const Geometry& area) {
    return colourArea(shot, Green, area).box;
}

class KWinTest : public ::testing::Test {
protected:
    explicit KWinTest(KWinSession::Options options = {}) : kwin_(options) {}

    void SetUp() override {
        if (std::string why = KWinSession::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(kwin_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("green.bmp", solidBmp(PictureWidth, PictureHeight, Green));
    }

    // Starts the saver with the pointer in the middle of the first output and waits until its
    // picture shows and it has the keyboard.
    void startSaver(const std::string& ini) {
        dir_.writeIni(ini);
        const Geometry area = kwin_.outputArea();
        kwin_.x().movePointer(area.x + area.width / 2, area.y + area.height / 2);
        run_ = dir_.start(kwin_.launch(dir_));
        saver_ = kwin_.waitForView(SaverCaption);
        ASSERT_TRUE(saver_) << "no saver window; stderr: " << run_->standardError();
        ASSERT_TRUE(waitUntil([&] {
            return greenBounds(kwin_.x().screenshot(), kwin_.outputArea()).width > 0;
        })) << "no picture; stderr: "
            << run_->standardError();
        // KWin gives the keyboard to the window shown last, which is a cover where there are
        // several outputs; the covers pass their input to the same filter.
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::vector<KWinView> views = kwin_.views();
                return std::any_of(views.begin(), views.end(), [](const KWinView& view) {
                    return view.focused &&
                           (view.title == SaverCaption || view.title == CoverCaption);
                });
            },
            DefaultTimeout, 20ms));
        saver_ = kwin_.view(SaverCaption);
    }

    bool stillRunning(Duration settle = 300ms) { return !run_->waitForExit(settle).has_value(); }

    void expectCleanExit() {
        const ExitStatus status = run_->wait();
        EXPECT_TRUE(status.exited) << status;
        EXPECT_EQ(status.code, 0) << status << "; stderr: " << run_->standardError();
    }

    Point pictureTravel(Duration during) {
        const Geometry first = greenBounds(kwin_.x().screenshot(), kwin_.outputArea());
        std::this_thread::sleep_for(during);
        const Geometry last = greenBounds(kwin_.x().screenshot(), kwin_.outputArea());
        return {last.x - first.x, last.y - first.y};
    }

    // Nothing but black around the picture's bounds on the output: no trails, no wallpaper.
    void expectOnlyThePicture(const Screenshot& shot, const Geometry& output) {
        const Geometry bounds = greenBounds(shot, output);
        const Geometry around{bounds.x - 2, bounds.y - 2, bounds.width + 4, bounds.height + 4};
        const int notBlack = output.width * output.height - shot.count(output, Black);
        const int notBlackAround = around.width * around.height - shot.count(around, Black);
        EXPECT_EQ(notBlack - notBlackAround, 0) << "something else shows beside the picture";
    }

    KWinSession kwin_;
    ProgramDir dir_;
    std::unique_ptr<Process> run_;
    std::optional<KWinView> saver_;
};

TEST_F(KWinTest, TheSaverCoversTheOutputHidesTheCursorAndThePictureMoves) {
    ASSERT_TRUE(waitUntil([&] { return !kwin_.cursorHidden(); })) << "no cursor to begin with";
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    EXPECT_TRUE(waitUntil([&] { return kwin_.cursorHidden(); }));
    EXPECT_TRUE(saver_->fullscreen);
    EXPECT_EQ(saver_->rect, kwin_.outputArea());
    EXPECT_EQ(kwin_.x().screenshot().count(kwin_.outputArea(), KWinSession::Background), 0);
    const Point travel = pictureTravel(1000ms);
    EXPECT_GE(travel.x, 20) << "the picture stands still";
    EXPECT_EQ(travel.x, travel.y) << "the picture drifts down and right, one step on each axis";
    const Screenshot later = kwin_.x().screenshot();
    EXPECT_EQ(later.count(kwin_.outputArea(), Green), PictureWidth * PictureHeight);
    expectOnlyThePicture(later, kwin_.outputArea());
    run_->signal(SIGTERM);
    expectCleanExit();
}

struct Threshold {
    int sensitivity;
    int tolerated;
};

class KWinMouseTravel : public KWinTest, public ::testing::WithParamInterface<Threshold> {};

TEST_P(KWinMouseTravel, MeasuredFromWhereThePointerStoodThresholdToleratedOneMoreEnds) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(GetParam().sensitivity)));
    const Point start = kwin_.x().pointer();
    kwin_.x().movePointer(start.x + GetParam().tolerated, start.y);
    kwin_.x().movePointer(start.x, start.y - GetParam().tolerated);
    EXPECT_TRUE(stillRunning());
    kwin_.x().movePointer(start.x + GetParam().tolerated + 1, start.y);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Sensitivities, KWinMouseTravel,
                         ::testing::Values(Threshold{65, 81}, Threshold{45, 126}));

TEST_F(KWinTest, AKeyEndsTheSaverAltAndClicksDoNot) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    kwin_.x().tapKey(XK_Alt_L);
    kwin_.x().click(1);
    EXPECT_TRUE(stillRunning(500ms));
    kwin_.x().tapKey(XK_a);
    expectCleanExit();
    EXPECT_TRUE(kwin_.waitForViewGone(SaverCaption));
}

TEST_F(KWinTest, TheHiddenChordShowsTheMonogramAndLeavesTheMouse) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30, 0)));
    const Geometry top{0, 0, KWinSession::OutputWidth, 45};
    EXPECT_EQ(kwin_.x().screenshot().count(top, Red), 0);
    kwin_.x().tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return kwin_.x().screenshot().count(top, Red) > 50; }));
    kwin_.x().tapKey(XK_a);
    EXPECT_TRUE(stillRunning());
    kwin_.x().tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return kwin_.x().screenshot().count(top, Red) == 0; }));
    kwin_.x().movePointerBy(0, 200);
    expectCleanExit();
}

class KWinSignals : public KWinTest, public ::testing::WithParamInterface<int> {};

TEST_P(KWinSignals, EndTheSaverCleanly) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    run_->signal(GetParam());
    expectCleanExit();
    EXPECT_TRUE(kwin_.waitForViewGone(SaverCaption));
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, KWinSignals,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

TEST_F(KWinTest, TheCompositorGoingAwayEndsTheSaverAtOnceWritingNothing) {
    const std::string ini = settings(30);
    ASSERT_NO_FATAL_FAILURE(startSaver(ini));
    kwin_.killCompositor();
    const std::optional<ExitStatus> status = run_->waitForExit(1500ms);
    ASSERT_TRUE(status) << "still running without its compositor";
    EXPECT_EQ(status->signal, 0) << *status;
    EXPECT_FALSE(status->coreDumped);
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), ini);
}

class KWinDialog : public KWinTest {
protected:
    void openDialog() {
        run_ = dir_.start(kwin_.launch(dir_, {.args = {"/C"}}));
        dialog_ = kwin_.waitForView(DialogCaption);
        ASSERT_TRUE(dialog_) << "no dialog; stderr: " << run_->standardError();
        ASSERT_TRUE(kwin_.waitForView(AboutCaption)) << "no about message";
        ASSERT_TRUE(kwin_.waitForFocus(AboutCaption));
        kwin_.x().tapKey(XK_Return);
        ASSERT_TRUE(kwin_.waitForViewGone(AboutCaption));
        ASSERT_TRUE(kwin_.waitForFocus(DialogCaption));
    }

    bool fileHolds(const std::string& text) const {
        return waitUntil([&] { return dir_.readFile("kelvaro.ini") == text; });
    }

    std::optional<KWinView> dialog_;
};

TEST_F(KWinDialog, KeepsItsOwnSizeAndDefaultApplyCloseWriteTheFile) {
    ASSERT_NO_FATAL_FAILURE(openDialog());
    EXPECT_FALSE(dialog_->fullscreen);
    EXPECT_EQ(dialog_->rect.width, 528);
    EXPECT_EQ(dialog_->rect.height, 327);
    EXPECT_FALSE(dir_.exists("kelvaro.ini"));

    kwin_.x().tapKey(XK_d, AltKey);
    kwin_.x().tapKey(XK_a, AltKey);
    EXPECT_TRUE(fileHolds(DefaultsWritten)) << dir_.readFile("kelvaro.ini").value_or("(none)");
    kwin_.x().tapKey(XK_c, AltKey);
    expectCleanExit();
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), DefaultsWritten);
}

TEST_F(KWinDialog, ThePreviewCoversTheOutputAndAKeyReturnsToTheDialog) {
    const std::string stored = "[Input]\nMouseSensitivity=30\n";
    dir_.writeIni(stored);
    ASSERT_NO_FATAL_FAILURE(openDialog());

    kwin_.x().tapKey(XK_p, AltKey);
    ASSERT_TRUE(kwin_.waitForView(SaverCaption)) << "no preview; stderr: " << run_->standardError();
    EXPECT_TRUE(waitUntil([&] {
        std::optional<KWinView> now = kwin_.view(SaverCaption);
        return now && now->fullscreen && now->rect == kwin_.outputArea();
    }));
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = kwin_.x().screenshot();
        return shot.count(kwin_.outputArea(), Aqua) == 0 &&
               shot.count(kwin_.outputArea(), KWinSession::Background) == 0;
    })) << "the preview covers the dialog and the wallpaper";
    ASSERT_TRUE(kwin_.waitForFocus(SaverCaption));
    kwin_.x().tapKey(XK_x);
    ASSERT_TRUE(kwin_.waitForViewGone(SaverCaption));

    ASSERT_TRUE(kwin_.waitForFocus(DialogCaption));
    EXPECT_TRUE(waitUntil([&] {
        return kwin_.x().screenshot().count(kwin_.outputArea(), Aqua) > 1000;
    })) << "the dialog shows again";
    EXPECT_TRUE(run_->running());
    EXPECT_FALSE(kwin_.view(AboutCaption));
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);

    kwin_.x().tapKey(XK_c, AltKey);
    expectCleanExit();
}

TEST_F(KWinTest, SwayidleStartsTheSaverAndStartsItAgainAfterInputEndsIt) {
    dir_.writeIni(settings(30));
    kwin_.launch(dir_);
    std::vector<std::string> argv = kwin_.asUser();
    argv.insert(argv.end(), {"swayidle", "timeout", "1", dir_.programPath()});
    const pid_t idle = startHelper(argv, kwin_.sessionEnv());
    ASSERT_GT(idle, 0);
    for (int round = 0; round < 2; ++round) {
        std::optional<KWinView> saver = kwin_.waitForView(SaverCaption, 10s);
        ASSERT_TRUE(saver) << "round " << round << ": swayidle did not start the saver";
        ASSERT_TRUE(kwin_.waitForFocus(SaverCaption));
        EXPECT_TRUE(kwin_.view(SaverCaption)->fullscreen);
        kwin_.x().tapKey(XK_a);
        ASSERT_TRUE(kwin_.waitForViewGone(SaverCaption)) << "round " << round;
    }
    stopHelper(idle, 2000ms);
}

class KWinPanel : public KWinTest {
protected:
    KWinPanel() : KWinTest({.panel = true}) {}

    void SetUp() override {
        if (std::string why = KWinSession::missingPanel(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        KWinTest::SetUp();
    }
};

TEST_F(KWinPanel, TheSaverCoversPlasmasPanelAndWallpaper) {
    ASSERT_TRUE(kwin_.panelShows());
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    EXPECT_TRUE(saver_->fullscreen);
    EXPECT_EQ(saver_->rect, kwin_.outputArea());
    EXPECT_TRUE(waitUntil([&] { return kwin_.cursorHidden(); }));
    const Screenshot shot = kwin_.x().screenshot();
    EXPECT_EQ(shot.count(kwin_.outputArea(), Green), PictureWidth * PictureHeight);
    expectOnlyThePicture(shot, kwin_.outputArea());
    kwin_.x().tapKey(XK_a);
    expectCleanExit();
    EXPECT_TRUE(waitUntil([&] { return kwin_.panelShows(); })) << "the panel shows again";
}

class KWinOutputs : public KWinTest {
protected:
    KWinOutputs() : KWinTest({.outputs = 2}) {}
};

TEST_F(KWinOutputs, BothOutputsBlackThePictureOnTheFirstTravelAcrossAndKeysEndIt) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    EXPECT_EQ(saver_->rect, kwin_.outputArea(1));
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = kwin_.x().screenshot();
        const Geometry second = kwin_.outputArea(2);
        return shot.count(second, Black) == second.width * second.height;
    })) << "the second output is not covered";
    const Point travel = pictureTravel(500ms);
    EXPECT_GE(travel.x, 10) << "the picture stands still";
    const Screenshot shot = kwin_.x().screenshot();
    expectOnlyThePicture(shot, kwin_.outputArea(1));
    EXPECT_EQ(shot.count(kwin_.outputArea(2), Green), 0);
    // Travel counts across outputs: onto the second one ends the saver, a key on the other
    // output the next one.
    const Geometry second = kwin_.outputArea(2);
    kwin_.x().movePointer(second.x + second.width / 2, second.y + second.height / 2);
    expectCleanExit();
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    kwin_.x().tapKey(XK_a);
    expectCleanExit();
}

class KWinScaled : public KWinTest {
protected:
    KWinScaled() : KWinTest({.scale = 2.0}) {}
};

TEST_F(KWinScaled, CoversTheOutputAndShowsThePictureWholeWithoutTrails) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    EXPECT_TRUE(saver_->fullscreen);
    EXPECT_EQ(kwin_.x().screenshot().count(kwin_.outputArea(), KWinSession::Background), 0);
    const Point travel = pictureTravel(1000ms);
    EXPECT_GE(travel.x, 20) << "the picture stands still";
    const Screenshot later = kwin_.x().screenshot();
    const Geometry bounds = greenBounds(later, kwin_.outputArea());
    EXPECT_NEAR(bounds.width, PictureWidth * 2, 2);
    EXPECT_NEAR(bounds.height, PictureHeight * 2, 2);
    expectOnlyThePicture(later, kwin_.outputArea());
    run_->signal(SIGTERM);
    expectCleanExit();
}

} // namespace
} // namespace e2e
