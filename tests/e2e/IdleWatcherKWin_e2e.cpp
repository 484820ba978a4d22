// kelvaro-idle under KWin 5.27, a native Wayland client of the compositor's idle protocols: KWin
// offers ext-idle-notify-v1 beside its own KDE protocol, and the watcher takes the first. The
// cases of WaylandIdleWatcherCases.h.
#include "WaylandIdleWatcherCases.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

class IdleWatcherKWinTest : public WaylandIdleWatcherTest<KWinSession> {
protected:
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

} // namespace
} // namespace e2e
