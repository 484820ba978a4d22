// Kelvaro run by an idle watcher, as docs/idle.md sets it up: xautolock starts the saver once the
// display has been idle, input ends the saver, and xautolock starts it again after the next idle
// period.
//
// xautolock waits at least one minute. So that the test takes seconds, its clock runs ten times
// as fast under libfaketime (the X server's idle counter, which it also reads, runs in real
// time); the saver itself runs on the real clock.
#include "harness/Harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// One minute on xautolock's clock.
constexpr Duration IdleTime = 6000ms;
// Some of the idle time may pass before xautolock looks, and it looks once a (fast) second.
constexpr Duration EarliestStart = IdleTime - 1500ms;
constexpr Duration StartTimeout = IdleTime + 9000ms;

std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir) / name;
        std::error_code ignored;
        if (!dir.empty() && fs::is_regular_file(candidate, ignored)) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

std::optional<std::string> findFakeTimeLibrary() {
    std::vector<fs::path> candidates{"/usr/lib/faketime/libfaketime.so.1"};
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/usr/lib", ignored)) {
        candidates.push_back(entry.path() / "faketime" / "libfaketime.so.1");
    }
    for (const fs::path& candidate : candidates) {
        if (fs::is_regular_file(candidate, ignored)) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

using Clock = std::chrono::steady_clock;

Duration since(Clock::time_point start) {
    return std::chrono::duration_cast<Duration>(Clock::now() - start);
}

class IdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(dir_.ok());
        const std::optional<std::string> xautolock = findProgram("xautolock");
        const std::optional<std::string> fakeTime = findFakeTimeLibrary();
        ASSERT_TRUE(xautolock) << "xautolock is not installed; scripts/setup.sh installs it";
        ASSERT_TRUE(fakeTime) << "libfaketime is not installed; scripts/setup.sh installs it";
        // The picture the user would see; the idle watcher does not care which.
        dir_.copyFile((fs::path(KELVARO_BINARY).parent_path() / "quarn4.bmp").string(),
                      "quarn4.bmp");
        // The locker command goes through /bin/sh; the saver gets the real clock back.
        dir_.writeFile("idle.sh",
                       "#!/bin/sh\n"
                       "export LD_PRELOAD='" +
                           *fakeTime +
                           "' FAKETIME='+0 x10'\n"
                           "exec '" +
                           *xautolock +
                           "' -time 1 -nocloseout -nocloseerr -locker "
                           "\"env -u LD_PRELOAD -u FAKETIME '" +
                           dir_.programPath() + "'\"\n",
                       true);
    }

    // Waits for the saver that the watcher starts; fails when it came before the idle time.
    std::optional<Window> waitForSaverAfterIdle(Clock::time_point idleSince) {
        std::optional<Window> window = server_.waitForWindow(SaverCaption, StartTimeout);
        EXPECT_TRUE(window) << "no saver after " << since(idleSince).count()
                            << " ms idle; stderr: " << watcher_->standardError();
        if (window) {
            EXPECT_GE(since(idleSince), EarliestStart)
                << "the saver did not wait for the idle time";
            EXPECT_TRUE(server_.waitForFocus(*window));
        }
        return window;
    }

    XServer server_;
    ProgramDir dir_;
    std::unique_ptr<Process> watcher_;
};

TEST_F(IdleTest, TheWatcherStartsTheSaverWhenIdleAndAgainAfterInputEndsIt) {
    server_.movePointer(320, 240);
    Clock::time_point idleSince = Clock::now();
    watcher_ = dir_.start(server_, {.program = "idle.sh"});

    std::optional<Window> first = waitForSaverAfterIdle(idleSince);
    ASSERT_TRUE(first);
    // Farther than the 161 pixels that the saver's default sensitivity of 30 per cent allows.
    server_.movePointerBy(250, 0);
    ASSERT_TRUE(server_.waitForWindowGone(SaverCaption)) << "mouse travel did not end the saver";
    idleSince = Clock::now();

    std::optional<Window> second = waitForSaverAfterIdle(idleSince);
    ASSERT_TRUE(second);
    server_.tapKey(XK_space);
    ASSERT_TRUE(server_.waitForWindowGone(SaverCaption)) << "a key press did not end the saver";

    EXPECT_TRUE(watcher_->running()) << "the watcher ended: " << watcher_->standardError();
}

} // namespace
} // namespace e2e
