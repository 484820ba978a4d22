// kelvaro-idle under GNOME Shell, nested in an Xvfb: idle time comes from mutter's idle monitor
// on the shell's session bus, as on GNOME's own Wayland session, which offers programs no idle
// protocol. The saver here is a script that notes each start, so that the test counts starts
// and sends keys through XTest, which reach the shell.
//
// Where GNOME's session manager runs beside the shell, the watcher asks it whether a program
// keeps the screen on: an idle inhibition holds the saver back, one of another kind does not.
#include "harness/Harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* IdleProgram = "kelvaro-idle";
constexpr Duration IdleTime = 2000ms;
// Mutter counts idle time on its own clock and loop; it is allowed a little slack.
constexpr Duration EarliestStart = IdleTime - 200ms;

Duration since(Clock::time_point start) {
    return std::chrono::duration_cast<Duration>(Clock::now() - start);
}

class IdleWatcherGnomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = GnomeSession::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(gnome_.ok()) << gnome_.log();
        ASSERT_TRUE(dir_.ok());
        dir_.copyFile(KELVARO_IDLE_BINARY, IdleProgram);
        // The saver notes its start and ends: the starts are what is counted.
        dir_.writeFile("saver.sh", "#!/bin/sh\ndate +%s%N >> \"$0.starts\"\n", true);
    }

    void TearDown() override {
        if (watcher_ && watcher_->running()) {
            watcher_->signal(SIGTERM);
            watcher_->wait();
        }
    }

    // The watcher inside the session, on its bus, with no display of either kind, so that only
    // mutter's idle monitor can give the idle time.
    void startWatcher() {
        // Mutter counts idle time from the last input, which the ground made a while ago.
        gnome_.x().tapKey(XK_Shift_L);
        idleSince_ = Clock::now();
        watcher_ = dir_.start(gnome_.launch(
            dir_, {.args = {"--after", "2", "--verbose", "--saver", dir_.filePath("saver.sh")},
                   .env = {{"WAYLAND_DISPLAY", std::nullopt}},
                   .program = IdleProgram}));
        ASSERT_TRUE(waitUntil([&] { return said("idle time from"); })) << watcher_->standardError();
        EXPECT_TRUE(said("mutter's idle monitor")) << watcher_->standardError();
    }

    int starts() const {
        const std::string text = dir_.readFile("saver.sh.starts").value_or("");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    bool said(const std::string& text) const {
        return watcher_->standardError().find(text) != std::string::npos;
    }

    // Waits for start number count, which must come no sooner than the idle time.
    void expectStartAfterIdle(int count, Clock::time_point idleSince) {
        ASSERT_TRUE(waitUntil([&] { return starts() == count; }, IdleTime + 5000ms))
            << "start " << count << " did not come; stderr: " << watcher_->standardError();
        EXPECT_GE(since(idleSince), EarliestStart)
            << "start " << count << " came before the idle time";
    }

    GnomeSession gnome_;
    ProgramDir dir_;
    std::unique_ptr<Process> watcher_;
    Clock::time_point idleSince_;
};

TEST_F(IdleWatcherGnomeTest, StartsTheSaverAfterMuttersIdleTimeAndAgainAfterAKey) {
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    Clock::time_point idleSince = idleSince_;
    for (int round = 1; round <= 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(expectStartAfterIdle(round, idleSince));
        // No input, no new idle period: one start only.
        std::this_thread::sleep_for(IdleTime + 1000ms);
        EXPECT_EQ(starts(), round) << watcher_->standardError();
        gnome_.x().tapKey(XK_Shift_L);
        idleSince = Clock::now();
    }
    EXPECT_TRUE(watcher_->running()) << watcher_->standardError();
}

// GNOME's session manager on the shell's bus, as GNOME's own session runs it. Mutter follows the
// manager's inhibitions too and holds its idle watches back during one of idle, so these tests
// show what a GNOME user sees; the watcher's own part is shown under X11, where nothing else
// holds back.
class IdleWatcherGnomeInhibitions : public IdleWatcherGnomeTest {
protected:
    void SetUp() override {
        IdleWatcherGnomeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (std::string why = GnomeSessionManager::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        manager_.emplace(GnomeSessionManager::Options{.asUser = gnome_.asUser(),
                                                      .uid = GnomeSession::User,
                                                      .gid = GnomeSession::Group,
                                                      .env = gnome_.sessionEnv()});
        ASSERT_TRUE(manager_->ok());
    }

    std::optional<GnomeSessionManager> manager_;
};

TEST_F(IdleWatcherGnomeInhibitions, AnIdleInhibitionKeepsTheSaverAwayUntilItIsReleased) {
    GnomeSessionManager::Inhibition film(*manager_, "idle", GnomeSessionManager::IdleFlag);
    ASSERT_TRUE(film.ok());
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    EXPECT_TRUE(waitUntil([&] { return said("asking GNOME's session manager"); }))
        << watcher_->standardError();
    std::this_thread::sleep_for(IdleTime + 3000ms);
    EXPECT_EQ(starts(), 0) << "the saver came while a program inhibited idle; stderr: "
                           << watcher_->standardError();

    // The film ends: the next idle period starts the saver.
    const Clock::time_point released = Clock::now();
    film.release();
    ASSERT_NO_FATAL_FAILURE(expectStartAfterIdle(1, released));
}

TEST_F(IdleWatcherGnomeInhibitions, AnInhibitionOfSuspendDoesNotKeepTheSaverAway) {
    GnomeSessionManager::Inhibition download(*manager_, "suspend",
                                             GnomeSessionManager::SuspendFlag);
    ASSERT_TRUE(download.ok());
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    EXPECT_TRUE(waitUntil([&] { return said("asking GNOME's session manager"); }))
        << watcher_->standardError();
    ASSERT_NO_FATAL_FAILURE(expectStartAfterIdle(1, idleSince_));
}

} // namespace
} // namespace e2e
