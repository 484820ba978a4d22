// The program as a native Wayland client under KWin, the KDE Plasma compositor, driven by real
// pointer and keyboard input: what every compositor passes (CompositorCases.h) with the wallpaper
// among what the saver covers, swayidle starting it through KWin's idle protocol, and KWin's own:
// Plasma's panel, two outputs, a scaled one and its own lock screen over the saver.
#include "CompositorCases.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace e2e {
namespace {

class KWinTest : public X11BackendTest<KWinSession> {
protected:
    explicit KWinTest(const KWinSession::Options& options = {}) : X11BackendTest(options) {}

    std::vector<Rgb> desktopColours() const override { return {KWinSession::Background}; }

    // KWin gives the keyboard to the window shown last, which is a cover where there are
    // several outputs; the covers pass their input to the same filter.
    bool saverHasKeyboard() override {
        return waitUntil(
            [&] {
                const std::vector<KWinView> views = session_.views();
                return std::any_of(views.begin(), views.end(), [](const KWinView& view) {
                    return view.focused &&
                           (view.title == SaverCaption || view.title == CoverCaption);
                });
            },
            DefaultTimeout, 20ms);
    }

    void expectOnlyThePicture() override {
        const Screenshot shot = session_.x().screenshot();
        EXPECT_EQ(shot.count(session_.outputArea(), Green), PictureWidth * PictureHeight);
        expectNothingBeside(shot, session_.outputArea());
    }

    // Nothing but black around the picture's bounds on the output: no trails, no wallpaper.
    void expectNothingBeside(const Screenshot& shot, const Geometry& output) {
        const Geometry bounds = greenBounds(shot, output);
        const Geometry around{bounds.x - 2, bounds.y - 2, bounds.width + 4, bounds.height + 4};
        const int notBlack = output.width * output.height - shot.count(output, Black);
        const int notBlackAround = around.width * around.height - shot.count(around, Black);
        EXPECT_EQ(notBlack - notBlackAround, 0) << "something else shows beside the picture";
    }

    void expectDialogPlaced() override { EXPECT_FALSE(dialog_->fullscreen); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(KWin, CompositorCases, KWinTest);
INSTANTIATE_TYPED_TEST_SUITE_P(KWin, X11BackendCases, KWinTest);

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
    ASSERT_TRUE(session_.panelShows());
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    EXPECT_TRUE(saver_->fullscreen);
    EXPECT_EQ(saver_->rect, session_.outputArea());
    EXPECT_TRUE(waitUntil([&] { return session_.cursorHidden(); }));
    expectOnlyThePicture();
    session_.x().tapKey(XK_a);
    expectCleanExit();
    EXPECT_TRUE(waitUntil([&] { return session_.panelShows(); })) << "the panel shows again";
}

class KWinOutputs : public KWinTest {
protected:
    KWinOutputs() : KWinTest({.outputs = 2}) {}
};

TEST_F(KWinOutputs, BothOutputsBlackThePictureOnTheFirstTravelAcrossAndKeysEndIt) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    EXPECT_EQ(saver_->rect, session_.outputArea(1));
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = session_.x().screenshot();
        const Geometry second = session_.outputArea(2);
        return shot.count(second, Black) == second.width * second.height;
    })) << "the second output is not covered";
    const Point travel = pictureTravel(10);
    EXPECT_GE(travel.x, 10) << "the picture stands still";
    const Screenshot shot = session_.x().screenshot();
    expectNothingBeside(shot, session_.outputArea(1));
    EXPECT_EQ(shot.count(session_.outputArea(2), Green), 0);
    // Travel counts across outputs: onto the second one ends the saver, a key on the other
    // output the next one.
    const Geometry second = session_.outputArea(2);
    session_.x().movePointer(second.x + second.width / 2, second.y + second.height / 2);
    expectCleanExit();
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    session_.x().tapKey(XK_a);
    expectCleanExit();
}

class KWinScaled : public KWinTest {
protected:
    KWinScaled() : KWinTest({.scale = 2.0}) {}
};

TEST_F(KWinScaled, CoversTheOutputAndShowsThePictureWholeWithoutTrails) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    EXPECT_TRUE(saver_->fullscreen);
    EXPECT_EQ(session_.x().screenshot().count(session_.outputArea(), KWinSession::Background), 0);
    const Point travel = pictureTravel(20);
    EXPECT_GE(travel.x, 20) << "the picture stands still";
    const Screenshot later = session_.x().screenshot();
    const Geometry bounds = greenBounds(later, session_.outputArea());
    EXPECT_NEAR(bounds.width, PictureWidth * 2, 2);
    EXPECT_NEAR(bounds.height, PictureHeight * 2, 2);
    expectNothingBeside(later, session_.outputArea());
    run_->signal(SIGTERM);
    expectCleanExit();
}

// KWin's own lock screen over the saver: the saver ends as the lock takes the screen, so that
// the user who unlocks sees the desktop, not the saver left beneath the lock.
class KWinOwnLock : public KWinTest {
protected:
    KWinOwnLock() : KWinTest({.ownLock = true}) {}
};

TEST_F(KWinOwnLock, TheLockEndsTheSaverAndTheUnlockShowsTheDesktop) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    ASSERT_TRUE(session_.lock()) << session_.log();
    expectCleanExit();
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), settings(30));

    ASSERT_TRUE(session_.unlock()) << session_.log();
    const Geometry output = session_.outputArea();
    EXPECT_TRUE(waitUntil([&] {
        return session_.x().screenshot().count(output, KWinSession::Background) ==
               output.width * output.height;
    })) << "the desktop does not show after the unlock";
    EXPECT_FALSE(session_.view(SaverCaption));
}

} // namespace
} // namespace e2e
