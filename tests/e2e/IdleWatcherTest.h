// kelvaro-idle's runs on X11, as a user runs it: an Xvfb of its own (with openbox where a test
// asks), a private session bus, the real saver beside it; and the programs on that bus that keep
// the screen on.
#pragma once

#include "harness/Harness.h"

#include <gio/gio.h>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* IdleProgram = "kelvaro-idle";
// libdbus's address for "no session bus". Without any address it would start a bus of its own
// for the X display where dbus-launch is installed.
constexpr const char* NoSessionBus = "disabled:";
// The watcher's idle time in these tests, and the least a start may come after the last input:
// the counter's alarm is exact, so only the clock's granularity is allowed for.
constexpr Duration IdleTime = 2000ms;
constexpr Duration EarliestStart = IdleTime - 100ms;
// The saver's window follows the start once the saver has loaded, slower under the sanitizers.
constexpr Duration StartTimeout = IdleTime + 8000ms;

inline Duration since(Clock::time_point start) {
    return std::chrono::duration_cast<Duration>(Clock::now() - start);
}

// A private session bus, as dbus-run-session gives one, on a socket whose address the test
// knows, so that the test can be a program on it too.
class SessionBus {
public:
    explicit SessionBus(const std::string& directory)
        : socket_(directory + "/session_bus"), address_("unix:path=" + socket_) {
        pid_ = startHelper(
            {"dbus-daemon", "--session", "--nofork", "--nosyslog", "--address=" + address_},
            {"PATH=/usr/bin:/bin"});
        waitUntil([&] { return fs::exists(socket_); });
    }
    ~SessionBus() { stopHelper(pid_, 2000ms); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ok() const { return pid_ > 0 && fs::exists(socket_); }
    const std::string& address() const { return address_; }

private:
    std::string socket_;
    std::string address_;
    pid_t pid_ = -1;
};

// A program on the bus that asks the screen saver service to keep the screen on, as a video
// player does, and holds its inhibitions until it ends them or leaves the bus.
class BusCaller {
public:
    explicit BusCaller(const std::string& address) {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error != nullptr) {
            ADD_FAILURE() << "cannot reach the bus: " << error->message;
            g_error_free(error);
        }
    }
    ~BusCaller() { leave(); }
    BusCaller(const BusCaller&) = delete;
    BusCaller& operator=(const BusCaller&) = delete;

    std::optional<uint32_t> inhibit(const char* path = "/org/freedesktop/ScreenSaver") {
        GVariant* reply = call(path, "Inhibit", g_variant_new("(ss)", "e2e player", "a film"));
        if (reply == nullptr) {
            return std::nullopt;
        }
        uint32_t cookie = 0;
        g_variant_get(reply, "(u)", &cookie);
        g_variant_unref(reply);
        return cookie;
    }
    // True when the service took it.
    bool unInhibit(uint32_t cookie) {
        GVariant* reply =
            call("/org/freedesktop/ScreenSaver", "UnInhibit", g_variant_new("(u)", cookie), false);
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
        return reply != nullptr;
    }
    // Closes the connection, as a program that ends does.
    void leave() {
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
            connection_ = nullptr;
        }
    }

private:
    GVariant* call(const char* path, const char* method, GVariant* arguments,
                   bool mustWork = true) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.ScreenSaver", path, "org.freedesktop.ScreenSaver", method,
            arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (error != nullptr) {
            if (mustWork) {
                ADD_FAILURE() << method << " failed: " << error->message;
            }
            g_error_free(error);
        }
        return reply;
    }

    GDBusConnection* connection_ = nullptr;
};

class IdleWatcherTest : public ::testing::Test {
protected:
    explicit IdleWatcherTest(const XServer::Options& options = {}) : server_(options) {}

    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.copyFile((fs::path(KELVARO_BINARY).parent_path() / "quarn4.bmp").string(),
                      "quarn4.bmp");
        dir_.copyFile(KELVARO_IDLE_BINARY, IdleProgram);
        bus_ = std::make_unique<SessionBus>(dir_.runtimeDir());
        ASSERT_TRUE(bus_->ok()) << "dbus-daemon did not come up";
    }

    void TearDown() override {
        if (watcher_ && watcher_->running()) {
            watcher_->signal(SIGTERM);
            watcher_->wait();
        }
        killSavers();
    }

    // The watcher, with the idle time of these tests; its saver is the kelvaro beside it.
    void startWatcher(std::vector<std::string> args = {"--after", "2", "--verbose"},
                      const std::string& display = {}) {
        LaunchOptions options{.args = std::move(args), .program = IdleProgram};
        options.env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
        if (!display.empty()) {
            options.env["DISPLAY"] = display;
        }
        watcher_ = dir_.start(server_, options);
        ASSERT_TRUE(waitUntil([&] { return stderrHas("idle time from"); }))
            << "the watcher did not start: " << watcher_->standardError();
    }

    bool stderrHas(const std::string& text) const {
        return watcher_->standardError().find(text) != std::string::npos;
    }

    int stderrCount(const std::string& text) const {
        const std::string all = watcher_->standardError();
        int count = 0;
        for (std::size_t at = all.find(text); at != std::string::npos;
             at = all.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    // Waits for the saver the watcher starts, and checks it came no sooner than the idle time.
    std::optional<Window> waitForSaverAfterIdle(Clock::time_point idleSince,
                                                Duration idleTime = IdleTime) {
        std::optional<Window> window = server_.waitForWindow(SaverCaption, StartTimeout);
        EXPECT_TRUE(window) << "no saver after " << since(idleSince).count()
                            << " ms idle; stderr: " << watcher_->standardError();
        if (window) {
            EXPECT_GE(since(idleSince), idleTime - (IdleTime - EarliestStart))
                << "the saver came before the idle time";
            EXPECT_TRUE(server_.waitForFocus(*window));
        }
        return window;
    }

    // Lets time pass with the display idle and checks no saver came.
    void expectNoSaverFor(Duration time, const char* why) {
        EXPECT_FALSE(waitUntil([&] { return !server_.findViewableWindows(SaverCaption).empty(); },
                               time, 50ms))
            << why << "; stderr: " << watcher_->standardError();
    }

    void endSaver() {
        server_.tapKey(XK_space);
        ASSERT_TRUE(server_.waitForWindowGone(SaverCaption)) << "a key did not end the saver";
    }

    // Savers that the watcher started are not the harness's processes; they are found as the
    // runs of this directory's copy of the program.
    std::vector<pid_t> savers() const {
        std::vector<pid_t> found;
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            if (fs::read_symlink(entry.path() / "exe", ignored) == dir_.programPath()) {
                found.push_back(std::stoi(name));
            }
        }
        return found;
    }

    void killSavers() const {
        for (pid_t pid : savers()) {
            ::kill(pid, SIGKILL);
        }
    }

    XServer server_;
    ProgramDir dir_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<Process> watcher_;
};

} // namespace e2e
