// kelvaro-idle under KWin 5.27, a native Wayland client of the compositor's idle protocols: KWin
// offers ext-idle-notify-v1 beside its own KDE protocol, and the watcher takes the first. The
// saver starts after the idle time and again after a key ends it, a client's Wayland idle
// inhibitor keeps it away, and the compositor's end is the watcher's end.
#include "harness/Harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* InhibitorCaption = "Kelvaro idle inhibitor";
constexpr const char* IdleProgram = "kelvaro-idle";
constexpr const char* InhibitorProgram = "idle-inhibitor";
constexpr Duration IdleTime = 2000ms;
// KWin's idle timer runs on its own clock and loop; it is allowed a little slack.
constexpr Duration EarliestStart = IdleTime - 200ms;
constexpr Duration StartTimeout = IdleTime + 10000ms;

Duration since(Clock::time_point start) {
    return std::chrono::duration_cast<Duration>(Clock::now() - start);
}

class IdleWatcherKWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = KWinSession::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(kwin_.ok()) << kwin_.log();
        ASSERT_TRUE(dir_.ok());
        dir_.copyFile((fs::path(KELVARO_BINARY).parent_path() / "quarn4.bmp").string(),
                      "quarn4.bmp");
        dir_.copyFile(KELVARO_IDLE_BINARY, IdleProgram);
        dir_.copyFile(KELVARO_IDLE_INHIBITOR, InhibitorProgram);
    }

    void TearDown() override {
        if (watcher_ && watcher_->running()) {
            watcher_->signal(SIGTERM);
            watcher_->wait();
        }
        if (inhibitor_ && inhibitor_->running()) {
            inhibitor_->kill();
        }
    }

    // The watcher inside the session, with the session's bus as a Plasma user has it: there
    // it serves org.freedesktop.ScreenSaver itself, and mutter's monitor is not found.
    void startWatcher() {
        watcher_ = dir_.start(
            kwin_.launch(dir_, {.args = {"--after", "2", "--verbose"}, .program = IdleProgram}));
        ASSERT_TRUE(waitUntil([&] { return said("idle time from"); }))
            << "the watcher did not start: " << watcher_->standardError();
    }

    bool said(const std::string& text) const {
        return watcher_->standardError().find(text) != std::string::npos;
    }

    void waitForSaverAfterIdle(Clock::time_point idleSince) {
        std::optional<KWinView> saver = kwin_.waitForView(SaverCaption, StartTimeout);
        ASSERT_TRUE(saver) << "no saver after " << since(idleSince).count()
                           << " ms idle; stderr: " << watcher_->standardError();
        EXPECT_GE(since(idleSince), EarliestStart) << "the saver came before the idle time";
        ASSERT_TRUE(kwin_.waitForFocus(SaverCaption));
        EXPECT_TRUE(kwin_.view(SaverCaption)->fullscreen);
    }

    void endSaver() {
        kwin_.x().tapKey(XK_a);
        ASSERT_TRUE(kwin_.waitForViewGone(SaverCaption)) << "a key did not end the saver";
    }

    KWinSession kwin_;
    ProgramDir dir_;
    std::unique_ptr<Process> watcher_;
    std::unique_ptr<Process> inhibitor_;
};

TEST_F(IdleWatcherKWinTest, StartsTheSaverThroughExtIdleNotifyAndAgainAfterAKeyEndsIt) {
    Clock::time_point idleSince = Clock::now();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    EXPECT_TRUE(said("idle time from the compositor's ext-idle-notify-v1"))
        << watcher_->standardError();
    EXPECT_TRUE(waitUntil([&] { return said("serving org.freedesktop.ScreenSaver"); }))
        << watcher_->standardError();
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(waitForSaverAfterIdle(idleSince)) << "round " << round;
        ASSERT_NO_FATAL_FAILURE(endSaver()) << "round " << round;
        idleSince = Clock::now();
    }
    EXPECT_TRUE(watcher_->running()) << watcher_->standardError();
}

TEST_F(IdleWatcherKWinTest, AWaylandIdleInhibitorKeepsTheSaverAwayWhileItIsShown) {
    inhibitor_ = dir_.start(kwin_.launch(dir_, {.program = InhibitorProgram}));
    ASSERT_TRUE(kwin_.waitForView(InhibitorCaption)) << inhibitor_->standardError();
    ASSERT_TRUE(waitUntil([&] { return inhibitor_->standardOutput() == "inhibiting\n"; }))
        << inhibitor_->standardError();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    EXPECT_FALSE(kwin_.waitForView(SaverCaption, IdleTime + 3000ms))
        << "the saver came while a client inhibited idle; stderr: " << watcher_->standardError();

    // The film ends: the compositor counts the idle time from then.
    const Clock::time_point idleSince = Clock::now();
    inhibitor_->kill();
    ASSERT_TRUE(kwin_.waitForViewGone(InhibitorCaption));
    ASSERT_NO_FATAL_FAILURE(waitForSaverAfterIdle(idleSince));
    ASSERT_NO_FATAL_FAILURE(endSaver());
}

TEST_F(IdleWatcherKWinTest, EndsWithExitCode1WhenTheCompositorGoes) {
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    kwin_.killCompositor();
    const ExitStatus status = watcher_->wait();
    EXPECT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 1);
    EXPECT_TRUE(said("the display has gone")) << watcher_->standardError();
}

} // namespace
} // namespace e2e
