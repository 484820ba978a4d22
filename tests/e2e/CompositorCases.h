// The behaviours that are the same under every Wayland compositor, written once: each
// compositor's test file instantiates them on its own fixture (a CompositorTest), which says how
// input reaches the session and what the desktop shows. CompositorCases run on every compositor;
// X11BackendCases on those that tell where a window lies and show their cursor on the X11
// back end.
#pragma once

#include "CompositorTest.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// Each helper and test runs the saver or the dialog as a real process and judges it by what the
// session lists, what a screenshot shows, how the process ends and what the settings file holds.
// The fixture comes in as the base class, so its members need `this->`, while its public constants
// are read through TypeParam, which is that same fixture. A run starts with startSaver or
// openDialog, which set the process that the later checks rely on. Both stop at a fatal failure
// only in their own body, so ASSERT_NO_FATAL_FAILURE around them keeps a test from going on
// without a process.
template <class Ground> class CompositorCases : public Ground {
protected:
    // The first motion goes the whole tolerated way: travel counts from where the pointer stood
    // when the saver came up, not from where it was first seen moving.
    void toleratesThenEnds(int sensitivity, int tolerated) {
        ASSERT_NO_FATAL_FAILURE(this->startSaver(this->settings(sensitivity)));
        ASSERT_TRUE(this->movePointerBy(tolerated, 0));
        // Leads to (0, -81) from the start for a tolerance of 81: still 81 on one axis, though
        // this motion alone changed both.
        ASSERT_TRUE(this->movePointerBy(-tolerated, -tolerated));
        // Waits a moment before judging, so that a saver slow to end is not taken for one that
        // tolerated the motions.
        EXPECT_TRUE(this->stillRunning());
        // From (0, -81) this lands on (82, 0), one pixel too far on one axis and back at the start
        // on the other.
        ASSERT_TRUE(this->movePointerBy(tolerated + 1, tolerated));
        this->expectCleanExit();
    }

    // One motion of one pixel more than tolerated, the saver's first, ends it.
    void endsAtTheFirstMotion(int sensitivity, int tolerated) {
        ASSERT_NO_FATAL_FAILURE(this->startSaver(this->settings(sensitivity)));
        ASSERT_TRUE(this->movePointerBy(0, tolerated + 1));
        this->expectCleanExit();
    }

    // The process has to exit by itself with code 0: the default action of these signals would
    // kill it instead, and that fails the check. The compositor must also stop listing the window.
    void endsCleanlyOn(int signal) {
        ASSERT_NO_FATAL_FAILURE(this->startSaver(this->settings(30)));
        this->run_->signal(signal);
        this->expectCleanExit();
        EXPECT_TRUE(this->session_.waitForViewGone(SaverCaption));
    }
};

TYPED_TEST_SUITE_P(CompositorCases);

// The state before the saver is checked first, because a pointer that was never visible would make
// its hiding prove nothing. The signal at the end is there only to finish a saver that would
// otherwise run on.
TYPED_TEST_P(CompositorCases, TheSaverCoversTheOutputHidesThePointerAndThePictureMoves) {
    ASSERT_NO_FATAL_FAILURE(this->expectBeforeSaver());
    ASSERT_NO_FATAL_FAILURE(this->startSaver(this->settings(30)));
    this->expectCovered();
    // One pixel a step on each axis: wherever it has got to, it went as far down as right.
    const Point travel = this->pictureTravel(20);
    EXPECT_GE(travel.x, 20) << "the picture stands still";
    EXPECT_EQ(travel.x, travel.y) << "the picture drifts down and right, one step on each axis";
    this->expectOnlyThePicture();
    this->run_->signal(SIGTERM);
    this->expectCleanExit();
}

TYPED_TEST_P(CompositorCases, AtSensitivity65TravelOf81IsToleratedOneMoreEnds) {
    this->toleratesThenEnds(65, 81);
}

// A lower sensitivity tolerates more: here the motions reach (126, 0), then (0, -126), and (127,
// 0) ends the saver.
TYPED_TEST_P(CompositorCases, AtSensitivity45TravelOf126IsToleratedOneMoreEnds) {
    this->toleratesThenEnds(45, 126);
}

TYPED_TEST_P(CompositorCases, AtSensitivity65AFirstMotionOf82Ends) {
    this->endsAtTheFirstMotion(65, 81);
}

TYPED_TEST_P(CompositorCases, AKeyEndsTheSaverAltAndClicksDoNot) {
    ASSERT_NO_FATAL_FAILURE(this->startSaver(this->settings(30)));
    this->session_.x().tapKey(XK_Alt_L);
    ASSERT_TRUE(this->click());
    // One wait covers both the Alt key and the click; either of them ending the saver would show
    // here.
    EXPECT_TRUE(this->stillRunning(500ms));
    this->session_.x().tapKey(XK_a);
    this->expectCleanExit();
    EXPECT_TRUE(this->session_.waitForViewGone(SaverCaption));
}

TYPED_TEST_P(CompositorCases, TheHiddenChordShowsTheMonogramAndLeavesTheMouse) {
    // With the keyboard setting at 0 a plain key does not end the saver, so the chord can be told
    // apart from other keys and the mouse is left as the way out.
    ASSERT_NO_FATAL_FAILURE(this->startSaver(this->settings(30, 0)));
    XServer& x = this->session_.x();
    const Geometry top{0, 0, TypeParam::OutputWidth, 45};
    // No red in the top strip beforehand, so red found there after the chord can only have come
    // with it.
    EXPECT_EQ(x.screenshot().count(top, TypeParam::Red), 0);
    x.tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return x.screenshot().count(top, TypeParam::Red) > 50; }));
    // The label is Qt's own paint beside the program's own frames: the picture shows once,
    // where it stands now, and goes on moving from there.
    std::this_thread::sleep_for(200ms);
    // The box spans every green pixel, so a stale copy widens it: one left 10 pixels up and to the
    // left would make 70 by 50 out of 60 by 40.
    const Geometry shown = this->greenBounds(x.screenshot(), this->session_.outputArea());
    EXPECT_LE(shown.width, TypeParam::PictureWidth) << "a trail beside the picture";
    EXPECT_LE(shown.height, TypeParam::PictureHeight) << "a trail above or below the picture";
    EXPECT_GE(this->pictureTravel(5).x, 5) << "the picture stands still after the label";
    x.tapKey(XK_a);
    EXPECT_TRUE(this->stillRunning());
    // The same chord takes the label away again; the plain key before it changed nothing.
    x.tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return x.screenshot().count(top, TypeParam::Red) == 0; }));
    ASSERT_TRUE(this->movePointerBy(0, 200));
    this->expectCleanExit();
}

TYPED_TEST_P(CompositorCases, SIGTERMEndsTheSaverCleanly) {
    this->endsCleanlyOn(SIGTERM);
}

TYPED_TEST_P(CompositorCases, SIGINTEndsTheSaverCleanly) {
    this->endsCleanlyOn(SIGINT);
}

TYPED_TEST_P(CompositorCases, SIGHUPEndsTheSaverCleanly) {
    this->endsCleanlyOn(SIGHUP);
}

TYPED_TEST_P(CompositorCases, TheCompositorGoingAwayEndsTheSaverAtOnceWritingNothing) {
    const std::string ini = this->settings(30);
    ASSERT_NO_FATAL_FAILURE(this->startSaver(ini));
    this->session_.killCompositor();
    // Generous for a second: the end must not wait for anything that will never come.
    const std::optional<ExitStatus> status = this->run_->waitForExit(1500ms);
    ASSERT_TRUE(status) << "still running without its compositor";
    EXPECT_EQ(status->signal, 0) << *status;
    EXPECT_FALSE(status->coreDumped);
    // The file must match byte for byte what was stored before the start.
    EXPECT_EQ(this->dir_.readFile("kelvaro.ini"), ini);
}

TYPED_TEST_P(CompositorCases, TheDialogKeepsItsOwnSizeAndDefaultApplyCloseWriteTheFile) {
    ASSERT_NO_FATAL_FAILURE(this->openDialog());
    EXPECT_EQ(this->dialog_->width, 528);
    EXPECT_EQ(this->dialog_->height, 327);
    this->expectDialogPlaced();
    EXPECT_FALSE(this->dir_.exists("kelvaro.ini"));

    XServer& x = this->session_.x();
    x.tapKey(XK_d, AltKey);
    x.tapKey(XK_a, AltKey);
    // Checked before Close is pressed, so the writing is known to be Apply's. It polls, as the key
    // returns before the program has acted on it.
    EXPECT_TRUE(this->fileHolds(DefaultsWritten))
        << this->dir_.readFile("kelvaro.ini").value_or("(none)");
    x.tapKey(XK_c, AltKey);
    this->expectCleanExit();
    EXPECT_FALSE(this->session_.view(WarningCaption));
    EXPECT_EQ(this->dir_.readFile("kelvaro.ini"), DefaultsWritten);
}

// The edit has to survive the No: the second Close asks again without anything new being typed.
// After Yes the file still holds 40, not the 7 typed over it.
TYPED_TEST_P(CompositorCases, CloseAsksAboutUnwrittenEditsNoStaysYesEndsWithoutWriting) {
    const std::string stored = "[Bitmap]\nBitmapXScaling=40\n";
    this->dir_.writeIni(stored);
    ASSERT_NO_FATAL_FAILURE(this->openDialog());
    // The X scaling field holds the focus with its text selected; a digit replaces it.
    XServer& x = this->session_.x();
    x.tapKey(XK_7);
    x.tapKey(XK_c, AltKey);
    ASSERT_NO_FATAL_FAILURE(this->answerWarning(XK_n));
    EXPECT_TRUE(this->run_->running());
    // The next key goes to whichever window has the keyboard, so the dialog must have it back
    // first.
    ASSERT_TRUE(this->session_.waitForFocus(DialogCaption)) << this->listedViews();

    x.tapKey(XK_c, AltKey);
    ASSERT_NO_FATAL_FAILURE(this->answerWarning(XK_y));
    this->expectCleanExit();
    EXPECT_EQ(this->dir_.readFile("kelvaro.ini"), stored);
}

// Every test of the suite has to be named here as well; googletest rejects a suite whose list
// leaves one out.
REGISTER_TYPED_TEST_SUITE_P(CompositorCases,
                            TheSaverCoversTheOutputHidesThePointerAndThePictureMoves,
                            AtSensitivity65TravelOf81IsToleratedOneMoreEnds,
                            AtSensitivity45TravelOf126IsToleratedOneMoreEnds,
                            AtSensitivity65AFirstMotionOf82Ends, AKeyEndsTheSaverAltAndClicksDoNot,
                            TheHiddenChordShowsTheMonogramAndLeavesTheMouse,
                            SIGTERMEndsTheSaverCleanly, SIGINTEndsTheSaverCleanly,
                            SIGHUPEndsTheSaverCleanly,
                            TheCompositorGoingAwayEndsTheSaverAtOnceWritingNothing,
                            TheDialogKeepsItsOwnSizeAndDefaultApplyCloseWriteTheFile,
                            CloseAsksAboutUnwrittenEditsNoStaysYesEndsWithoutWriting);

// Adds nothing to the fixture; it exists to give these tests a suite name of their own, which a
// fixture can be instantiated on or not.
template <class Ground> class X11BackendCases : public Ground {};

TYPED_TEST_SUITE_P(X11BackendCases);

TYPED_TEST_P(X11BackendCases, ThePreviewCoversTheOutputAndAKeyReturnsToTheDialog) {
    using ViewType = typename TypeParam::ViewType;
    auto& session = this->session_;
    XServer& x = session.x();
    const std::string stored = "[Input]\nMouseSensitivity=30\n";
    this->dir_.writeIni(stored);
    ASSERT_NO_FATAL_FAILURE(this->openDialog());

    x.tapKey(XK_p, AltKey);
    ASSERT_TRUE(session.waitForView(SaverCaption))
        << "no preview; stderr: " << this->run_->standardError();
    // Asks for the view afresh at each try, since the window can be listed before it is full
    // screen.
    EXPECT_TRUE(waitUntil([&] {
        std::optional<ViewType> now = session.view(SaverCaption);
        return now && now->fullscreen && now->rect == session.outputArea();
    }));
    EXPECT_TRUE(waitUntil([&] {
        // One screenshot serves all the colours of a try, so the dialog's aqua and the desktop
        // must be gone at the same moment.
        const Screenshot shot = x.screenshot();
        bool covered = shot.count(session.outputArea(), TypeParam::Aqua) == 0;
        for (Rgb colour : this->desktopColours()) {
            covered = covered && shot.count(session.outputArea(), colour) == 0;
        }
        return covered;
    })) << "the preview covers the dialog and the desktop";
    // Without this wait the key could still reach the dialog and leave the preview up.
    ASSERT_TRUE(session.waitForFocus(SaverCaption));
    x.tapKey(XK_x);
    ASSERT_TRUE(session.waitForViewGone(SaverCaption));

    ASSERT_TRUE(session.waitForFocus(DialogCaption));
    EXPECT_TRUE(waitUntil([&] {
        return x.screenshot().count(session.outputArea(), TypeParam::Aqua) > 1000;
    })) << "the dialog shows again";
    EXPECT_TRUE(this->run_->running());
    EXPECT_FALSE(session.view(AboutCaption));
    EXPECT_EQ(this->dir_.readFile("kelvaro.ini"), stored);

    x.tapKey(XK_c, AltKey);
    this->expectCleanExit();
}

// Here swayidle starts the program, not the fixture, so there is no process of the fixture's to
// ask and the saver is followed through its window alone.
TYPED_TEST_P(X11BackendCases, SwayidleStartsTheSaverAndStartsItAgainAfterInputEndsIt) {
    auto& session = this->session_;
    this->dir_.writeIni(this->settings(30));
    // The directory goes to the session's user, as a run there needs.
    session.launch(this->dir_);
    std::vector<std::string> argv = session.asUser();
    // After one second without input swayidle runs the program; asUser supplies the front of the
    // command line.
    argv.insert(argv.end(), {"swayidle", "timeout", "1", this->dir_.programPath()});
    const pid_t idle = startHelper(argv, session.sessionEnv());
    ASSERT_GT(idle, 0);
    for (int round = 0; round < 2; ++round) {
        const auto listed = session.waitForView(SaverCaption, 10s);
        ASSERT_TRUE(listed) << "round " << round << ": swayidle did not start the saver";
        if (TypeParam::SessionType::FullScreenWhenListed) {
            EXPECT_TRUE(listed->fullscreen);
        }
        ASSERT_TRUE(session.waitForFocus(SaverCaption));
        // Looked up again once it has the keyboard, because some sessions list the window before
        // it is full screen.
        const auto saver = session.view(SaverCaption);
        ASSERT_TRUE(saver) << "round " << round;
        EXPECT_TRUE(saver->fullscreen);
        // The key does two things: it ends this saver, and as input it starts swayidle's idle
        // second anew for the next round.
        session.x().tapKey(XK_a);
        // The old window must be gone before the next round, which would otherwise find it and
        // take it for a new start.
        ASSERT_TRUE(session.waitForViewGone(SaverCaption)) << "round " << round;
    }
    stopHelper(idle, 2000ms);
}

REGISTER_TYPED_TEST_SUITE_P(X11BackendCases, ThePreviewCoversTheOutputAndAKeyReturnsToTheDialog,
                            SwayidleStartsTheSaverAndStartsItAgainAfterInputEndsIt);

} // namespace e2e
