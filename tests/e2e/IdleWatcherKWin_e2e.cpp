// kelvaro-idle under KWin 5.27, a native Wayland client of the compositor's idle protocols: KWin
// offers ext-idle-notify-v1 beside its own KDE protocol, and the watcher takes the first. The
// cases of WaylandIdleWatcherCases.h, and KWin's own lock screen, under which no saver starts.
#include "WaylandIdleWatcherCases.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace e2e {
namespace {

class IdleWatcherKWinTest : public WaylandIdleWatcherTest<KWinSession> {
protected:
    explicit IdleWatcherKWinTest(const KWinSession::Options& options = {})
        : WaylandIdleWatcherTest(options) {}

    // With the session's bus as a Plasma user has it: there the watcher serves
    // org.freedesktop.ScreenSaver itself, and mutter's monitor is not found.
    LaunchOptions watcherOptions() override {
        return session_.launch(dir_,
                               {.args = {"--after", "2", "--verbose"}, .program = IdleProgram});
    }

    std::string idleSource() const override {
        return "idle time from the compositor's ext-idle-notify-v1";
    }
    std::string busAnswer() const override { return "serving org.freedesktop.ScreenSaver"; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(KWin, WaylandIdleWatcherCases, IdleWatcherKWinTest);

// KWin's own lock screen, which owns org.freedesktop.ScreenSaver there as in a Plasma session.
class IdleWatcherKWinLock : public IdleWatcherKWinTest {
protected:
    IdleWatcherKWinLock() : IdleWatcherKWinTest({.ownLock = true}) {}
};

TEST_F(IdleWatcherKWinLock, StartsNoSaverWhileTheSessionIsLockedAndDoesAfterTheUnlock) {
    ASSERT_TRUE(session_.lock()) << session_.log();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    EXPECT_TRUE(
        waitUntil([&] { return said("the desktop's own lock has the screen"); }, StartTimeout))
        << "no idle period came under the lock; stderr: " << watcher_->standardError();
    EXPECT_FALSE(said("idle: starting")) << watcher_->standardError();
    EXPECT_FALSE(session_.view(SaverCaption)) << "a saver under the lock";

    // The user unlocks, and is idle again from the last key.
    ASSERT_TRUE(session_.unlock()) << session_.log();
    session_.x().tapKey(XK_Shift_L);
    ASSERT_NO_FATAL_FAILURE(waitForSaverAfterIdle(Clock::now()));
    ASSERT_NO_FATAL_FAILURE(endSaver());
}

} // namespace
} // namespace e2e
