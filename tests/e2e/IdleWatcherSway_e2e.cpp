// kelvaro-idle under sway, a native Wayland client of the compositor's idle protocol: the saver
// starts after the idle time and again after input ends it, a client's Wayland idle inhibitor
// keeps it away, and the compositor's end is the watcher's end.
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
// The compositor's idle timer runs on its own clock and loop; it is allowed a little slack.
constexpr Duration EarliestStart = IdleTime - 200ms;
constexpr Duration StartTimeout = IdleTime + 10000ms;

Duration since(Clock::time_point start) {
    return std::chrono::duration_cast<Duration>(Clock::now() - start);
}

class IdleWatcherSwayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sway_.ok()) << sway_.log();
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

    // The watcher inside the session, without a session bus: only the compositor's idle
    // protocol and its inhibitors count.
    void startWatcher() {
        LaunchOptions options =
            sway_.launch(dir_, {.args = {"--after", "2", "--verbose"}, .program = IdleProgram});
        options.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
        watcher_ = dir_.start(options);
        ASSERT_TRUE(waitUntil([&] { return said("idle time from"); }))
            << "the watcher did not start: " << watcher_->standardError();
    }

    bool said(const std::string& text) const {
        return watcher_->standardError().find(text) != std::string::npos;
    }

    void waitForSaverAfterIdle(Clock::time_point idleSince) {
        std::optional<SwayView> saver = sway_.waitForView(SaverCaption, StartTimeout);
        ASSERT_TRUE(saver) << "no saver after " << since(idleSince).count()
                           << " ms idle; stderr: " << watcher_->standardError();
        EXPECT_GE(since(idleSince), EarliestStart) << "the saver came before the idle time";
        EXPECT_TRUE(saver->fullscreen);
        ASSERT_TRUE(sway_.waitForFocus(SaverCaption));
    }

    void endSaver() {
        sway_.x().tapKey(XK_a);
        ASSERT_TRUE(sway_.waitForViewGone(SaverCaption)) << "a key did not end the saver";
    }

    SwaySession sway_;
    ProgramDir dir_;
    std::unique_ptr<Process> watcher_;
    std::unique_ptr<Process> inhibitor_;
};

TEST_F(IdleWatcherSwayTest, StartsTheSaverWhenIdleAndAgainAfterAKeyEndsIt) {
    Clock::time_point idleSince = Clock::now();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    EXPECT_TRUE(said("idle time from the compositor's")) << watcher_->standardError();
    EXPECT_TRUE(waitUntil([&] { return said("not seen"); })) << watcher_->standardError();
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(waitForSaverAfterIdle(idleSince)) << "round " << round;
        ASSERT_NO_FATAL_FAILURE(endSaver()) << "round " << round;
        idleSince = Clock::now();
    }
    EXPECT_TRUE(watcher_->running()) << watcher_->standardError();
}

TEST_F(IdleWatcherSwayTest, AWaylandIdleInhibitorKeepsTheSaverAwayWhileItIsShown) {
    LaunchOptions options = sway_.launch(dir_, {.program = InhibitorProgram});
    inhibitor_ = dir_.start(options);
    ASSERT_TRUE(sway_.waitForView(InhibitorCaption)) << inhibitor_->standardError();
    ASSERT_TRUE(waitUntil([&] { return inhibitor_->standardOutput() == "inhibiting\n"; }))
        << inhibitor_->standardError();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    EXPECT_FALSE(sway_.waitForView(SaverCaption, IdleTime + 3000ms))
        << "the saver came while a client inhibited idle";

    // The film ends: the compositor counts the idle time from then.
    const Clock::time_point idleSince = Clock::now();
    inhibitor_->kill();
    ASSERT_TRUE(sway_.waitForViewGone(InhibitorCaption));
    ASSERT_NO_FATAL_FAILURE(waitForSaverAfterIdle(idleSince));
    ASSERT_NO_FATAL_FAILURE(endSaver());
}

TEST_F(IdleWatcherSwayTest, EndsWithExitCode1WhenTheCompositorGoes) {
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    sway_.killCompositor();
    const ExitStatus status = watcher_->wait();
    EXPECT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 1);
    EXPECT_TRUE(said("the display has gone")) << watcher_->standardError();
}

} // namespace
} // namespace e2e
