// kelvaro-idle under GNOME Shell, nested in an Xvfb: idle time comes from mutter's idle monitor
// on the shell's session bus, as on GNOME's own Wayland session, which offers programs no idle
// protocol. The saver here is a script that notes each start, so that the test counts starts
// and sends keys through XTest, which reach the shell.
//
// The shell runs as nobody with a runtime directory and home of its own, inside
// dbus-run-session, with a private bus standing in for the system bus and an empty
// /run/systemd in a mount namespace of its own, so that it talks to no logind; that needs root.
// It starts no Xwayland, whose display number could meet another test's X server.
#include "harness/Harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uid_t User = 65534;
constexpr gid_t Group = 65534;
constexpr const char* IdleProgram = "kelvaro-idle";
constexpr Duration IdleTime = 2000ms;
// Mutter counts idle time on its own clock and loop; it is allowed a little slack.
constexpr Duration EarliestStart = IdleTime - 200ms;
// The shell under software rendering takes its time to come up, the more so beside other tests.
constexpr Duration ShellTimeout = 150000ms;

std::vector<std::string> asUser() {
    return {"setpriv", "--reuid=" + std::to_string(User), "--regid=" + std::to_string(Group),
            "--clear-groups"};
}

class GnomeShell {
public:
    explicit GnomeShell(const XServer& x, ProgramDir& dir) : dir_(dir) {
        runtime_ = dir.filePath("gnome-run");
        home_ = dir.filePath("gnome-home");
        for (const std::string& path : {runtime_, home_}) {
            mkdir(path.c_str(), 0700);
            if (chown(path.c_str(), User, Group) != 0) {
                ADD_FAILURE() << "cannot give " << path << " to nobody";
            }
        }
        addressFile_ = dir.filePath("gnome-bus");
        dir.writeFile("gnome.sh",
                      "#!/bin/sh\n"
                      "dbus-daemon --session --address=unix:path=\"$XDG_RUNTIME_DIR/system_bus\" "
                      "--fork --nosyslog\n"
                      "export DBUS_SYSTEM_BUS_ADDRESS=unix:path=\"$XDG_RUNTIME_DIR/system_bus\"\n"
                      "exec dbus-run-session -- sh -c 'echo \"$DBUS_SESSION_BUS_ADDRESS\" > " +
                          addressFile_ + "; exec gnome-shell --nested --wayland --no-x11'\n",
                      true);
        std::string inner;
        for (const std::string& word : asUser()) {
            inner += word + " ";
        }
        // A PID namespace of its own, whose first process dies with unshare, and everything the
        // session starts (its buses, the shell) with it. That first process stays a root shell
        // that waits for the session: a change of user would clear its death signal.
        pid_ = startHelper(
            {"unshare", "-m", "-p", "-f", "--kill-child", "--mount-proc", "sh", "-c",
             "mount -t tmpfs none /run/systemd && " + inner + "sh " + dir.filePath("gnome.sh")},
            {"PATH=/usr/bin:/bin", "DISPLAY=" + x.displayName(), "XDG_RUNTIME_DIR=" + runtime_,
             "HOME=" + home_, "LIBGL_ALWAYS_SOFTWARE=1", "MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768"},
            dir.filePath("gnome.out"), dir.filePath("gnome.err"));
        ok_ = pid_ > 0 && waitUntil(
                              [&] {
                                  address_ = dir.readFile("gnome-bus").value_or("");
                                  return !address_.empty() && address_.back() == '\n' &&
                                         hasIdleMonitor();
                              },
                              ShellTimeout, 200ms);
        if (!address_.empty()) {
            address_.pop_back();
        }
    }
    ~GnomeShell() { stopHelper(pid_, 3000ms); }
    GnomeShell(const GnomeShell&) = delete;
    GnomeShell& operator=(const GnomeShell&) = delete;

    bool ok() const { return ok_; }
    const std::string& busAddress() const { return address_; }
    const std::string& runtimeDir() const { return runtime_; }
    std::string log() const { return dir_.readFile("gnome.err").value_or(""); }

    // A run inside the session: the session's user, its bus, no display of either kind, so that
    // only mutter's idle monitor can give the idle time.
    LaunchOptions launch(LaunchOptions options) const {
        options.wrapper = asUser();
        options.runtimeDir = runtime_;
        options.env["DBUS_SESSION_BUS_ADDRESS"] = address_;
        options.env["DISPLAY"] = std::nullopt;
        options.env["WAYLAND_DISPLAY"] = std::nullopt;
        options.env["HOME"] = home_;
        return options;
    }

private:
    bool hasIdleMonitor() const {
        std::vector<std::string> argv = asUser();
        argv.insert(argv.end(),
                    {"gdbus", "call", "--address", address_.substr(0, address_.size() - 1),
                     "--dest", "org.gnome.Mutter.IdleMonitor", "--object-path",
                     "/org/gnome/Mutter/IdleMonitor/Core", "--method",
                     "org.gnome.Mutter.IdleMonitor.GetIdletime"});
        const pid_t pid = startHelper(argv, {"PATH=/usr/bin:/bin"});
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    ProgramDir& dir_;
    std::string runtime_;
    std::string home_;
    std::string addressFile_;
    std::string address_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

class IdleWatcherGnomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "GNOME Shell needs a mount namespace of its own, which needs root";
        }
        ASSERT_TRUE(x_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.copyFile(KELVARO_IDLE_BINARY, IdleProgram);
        // The saver notes its start and ends: the starts are what is counted.
        dir_.writeFile("saver.sh", "#!/bin/sh\ndate +%s%N >> \"$0.starts\"\n", true);
        dir_.giveTo(User, Group);
        shell_ = std::make_unique<GnomeShell>(x_, dir_);
        ASSERT_TRUE(shell_->ok()) << "GNOME Shell did not come up: " << shell_->log();
        // It starts in the overview.
        x_.tapKey(XK_Escape);
    }

    void TearDown() override {
        if (watcher_ && watcher_->running()) {
            watcher_->signal(SIGTERM);
            watcher_->wait();
        }
    }

    int starts() const {
        const std::string text = dir_.readFile("saver.sh.starts").value_or("");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    bool said(const std::string& text) const {
        return watcher_->standardError().find(text) != std::string::npos;
    }

    XServer x_{{.width = 1024, .height = 768}};
    ProgramDir dir_;
    std::unique_ptr<GnomeShell> shell_;
    std::unique_ptr<Process> watcher_;
};

TEST_F(IdleWatcherGnomeTest, StartsTheSaverAfterMuttersIdleTimeAndAgainAfterAKey) {
    Clock::time_point idleSince = Clock::now();
    watcher_ = dir_.start(
        shell_->launch({.args = {"--after", "2", "--verbose", "--saver", dir_.filePath("saver.sh")},
                        .program = IdleProgram}));
    ASSERT_TRUE(waitUntil([&] { return said("idle time from"); })) << watcher_->standardError();
    EXPECT_TRUE(said("mutter's idle monitor")) << watcher_->standardError();

    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(waitUntil([&] { return starts() == round; }, IdleTime + 5000ms))
            << "round " << round << ": " << watcher_->standardError();
        EXPECT_GE(std::chrono::duration_cast<Duration>(Clock::now() - idleSince), EarliestStart)
            << "round " << round << ": the saver came before the idle time";
        // No input, no new idle period: one start only.
        std::this_thread::sleep_for(IdleTime + 1000ms);
        EXPECT_EQ(starts(), round) << watcher_->standardError();
        x_.tapKey(XK_Shift_L);
        idleSince = Clock::now();
    }
    EXPECT_TRUE(watcher_->running()) << watcher_->standardError();
}

} // namespace
} // namespace e2e
