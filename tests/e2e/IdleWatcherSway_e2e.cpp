// kelvaro-idle under sway, a native Wayland client of the compositor's idle protocol, without a
// session bus: the cases of WaylandIdleWatcherCases.h.
#include "WaylandIdleWatcherCases.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

class IdleWatcherSwayTest : public WaylandIdleWatcherTest<SwaySession> {
protected:
    // Without a session bus: only the compositor's idle protocol and its inhibitors count.
    LaunchOptions watcherOptions() override {
        LaunchOptions options =
            session_.launch(dir_, {.args = {"--after", "2", "--verbose"}, .program = IdleProgram});
        options.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
        return options;
    }

    std::string idleSource() const override { return "idle time from the compositor's"; }
    std::string busAnswer() const override { return "not seen"; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Sway, WaylandIdleWatcherCases, IdleWatcherSwayTest);

} // namespace
} // namespace e2e
