#include "GnomeSession.h"

#include "Process.h"
#include "SessionEnvironment.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

namespace {

constexpr const char* Shell = "/usr/bin/gnome-shell";
// The shell under software rendering takes its time to come up, the more so beside other tests.
constexpr Duration StartTimeout = 150000ms;
// A shell that comes up offers its remote desktop within seconds even then.
constexpr Duration FirstTimeout = 60000ms;

} // namespace

std::string GnomeSession::missing() {
    for (const char* program :
         {Shell, "/usr/bin/dbus-daemon", "/usr/bin/unshare", "/usr/bin/gsettings"}) {
        if (access(program, X_OK) != 0) {
            return std::string(program) + " is not installed (scripts/setup.sh installs it)";
        }
    }
    if (geteuid() != 0) {
        return "GNOME Shell needs a mount namespace of its own, which needs root";
    }
    if (access("/run/systemd", F_OK) != 0) {
        return "no /run/systemd to hide the host's logind under";
    }
    return {};
}

GnomeSession::GnomeSession() : GnomeSession(Options{}) {}

GnomeSession::GnomeSession(const Options& options)
    : CompositorSessionOf({OutputWidth * options.outputs, OutputHeight, false}, 50ms),
      options_(options) {
    waylandDisplay_ = "wayland-0";
    if (x_.ok() && missing().empty()) {
        start();
    }
}

GnomeSession::~GnomeSession() {
    pointer_.reset();
    stopHelper(pid_, 3000ms);
    login_.reset();
    stopHelper(busPid_, 1000ms);
    stopHelper(systemBusPid_, 1000ms);
}

std::vector<std::string> GnomeSession::busEnv() const {
    std::vector<std::string> extra{"DBUS_SYSTEM_BUS_ADDRESS=" + systemBusAddress_};
    if (options_.ownLock) {
        extra.push_back(std::string("XDG_SESSION_ID=") + LoginStandIn::SessionId);
    }
    return userEnvironment(extra);
}

void GnomeSession::start() {
    if (!layOut("kelvaro-gnome-")) {
        return;
    }
    // A copy of the window lister, since the build tree may lie where the session's user
    // cannot reach.
    std::error_code copyError;
    fs::copy_file(KELVARO_SHELL_WINDOWS, windowLister(), fs::copy_options::overwrite_existing,
                  copyError);
    if (copyError || chmod(windowLister().c_str(), 0755) != 0) {
        ADD_FAILURE() << "cannot copy the window lister: " << copyError.message();
        return;
    }
    // A bus of the session's own stands in for the system bus, where the shell looks for
    // services that do not run here; the session bus has a known address for the pointer.
    busAddress_ = "unix:path=" + runtimeDir_ + "/bus";
    systemBusAddress_ = "unix:path=" + runtimeDir_ + "/system_bus";
    busPid_ = startBus(runtimeDir_ + "/bus", asUser(), busEnv());
    systemBusPid_ = startBus(runtimeDir_ + "/system_bus", asUser(), busEnv());
    if (busPid_ <= 0 || systemBusPid_ <= 0) {
        ADD_FAILURE() << "no buses for the shell";
        return;
    }
    if (options_.ownLock) {
        login_ = std::make_unique<LoginStandIn>(asUser(), busEnv(), homeDir_);
        if (!login_->ok()) {
            return;
        }
    }
    // The shell greets a session without a display manager with a banner over the top of the
    // output for some seconds, over the dialog's panel among other things: no banners.
    std::vector<std::string> quiet = asUser();
    quiet.insert(quiet.end(),
                 {"gsettings", "set", "org.gnome.desktop.notifications", "show-banners", "false"});
    std::string said;
    if (!runCapturing(quiet, busEnv(), root_ + "/gsettings.out", said)) {
        ADD_FAILURE() << "cannot turn the shell's banners off";
        return;
    }
    // Now and then the shell hangs as it starts (its bus calls time out), more often on a
    // loaded machine; a second start then comes up. A shell that is to lock leaves its first
    // remote desktop session unanswered more often still, so it gets a third start.
    const int attempts = options_.ownLock ? 3 : 2;
    for (int attempt = 1; attempt <= attempts && pid_ <= 0; ++attempt) {
        const pid_t pid = startShell();
        if (pid <= 0) {
            continue;
        }
        bool ended = false;
        if (waitUntilUp(
                pid, [&] { return socketUp(); }, StartTimeout, 50ms, ended)) {
            pid_ = pid;
            pointer_ = std::make_unique<RemotePointer>(asUser(), busEnv(), homeDir_,
                                                       attempt == 1 ? FirstTimeout : StartTimeout,
                                                       attempt == attempts);
        }
        if (!ok() || !settled()) {
            pointer_.reset();
            didNotComeUp("GNOME Shell", pid, ended, attempt == attempts);
            pid_ = -1;
        }
    }
}

pid_t GnomeSession::startShell() {
    // The shell talks to the host's logind where it finds its directory, and stops when that
    // does not answer: it runs in a mount namespace where the directory is empty.
    // Where it is to lock, logind's seats must seem to be there as well.
    std::vector<std::string> argv =
        asUserInNamespaces(std::string("mount -t tmpfs none /run/systemd") +
                           (options_.ownLock ? " && mkdir /run/systemd/seats" : ""));
    // No Xwayland, whose display number could meet another test's X server.
    argv.insert(argv.end(), {Shell, "--nested", "--wayland", "--no-x11"});
    std::vector<std::string> env = busEnv();
    env.insert(env.end(), {"DISPLAY=" + x_.displayName(), "LIBGL_ALWAYS_SOFTWARE=1",
                           "MUTTER_DEBUG_DUMMY_MODE_SPECS=" + std::to_string(OutputWidth) + "x" +
                               std::to_string(OutputHeight),
                           "MUTTER_DEBUG_NUM_DUMMY_MONITORS=" + std::to_string(options_.outputs)});
    if (!options_.scales.empty()) {
        std::string scales;
        for (int scale : options_.scales) {
            scales += (scales.empty() ? "" : ",") + std::to_string(scale);
        }
        env.push_back("MUTTER_DEBUG_DUMMY_MONITOR_SCALES=" + scales);
    }
    return startHelper(argv, env, root_ + "/shell.log", root_ + "/shell.err");
}

// The shell starts in the overview with a notification; Escape leaves the overview, and the
// screen is settled once it stands still for a while.
bool GnomeSession::settled() {
    std::this_thread::sleep_for(1000ms);
    x_.tapKey(XK_Escape);
    if (!centrePointer()) {
        return false;
    }
    std::optional<Screenshot> last;
    int still = 0;
    return waitUntil(
        [&] {
            Screenshot shot = x_.screenshot();
            still = last && shot.count(outputArea(), Black) == last->count(outputArea(), Black)
                        ? still + 1
                        : 0;
            last = std::move(shot);
            return still >= 10;
        },
        30s, 100ms);
}

bool GnomeSession::centrePointer() {
    // Motion stops at the output's edges: into the bottom-left corner first (top-left is the
    // shell's hot corner), then to the middle.
    return pointer_->moveBy(-2 * OutputWidth, 2 * OutputHeight) &&
           pointer_->moveBy(OutputWidth / 2, -(OutputHeight - OutputHeight / 2));
}

bool GnomeSession::lock() const {
    return callScreenSaver("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "Lock") &&
           waitForScreenSaver("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", true);
}

bool GnomeSession::unlock() const {
    if (!login_) {
        return false;
    }
    login_->unlock();
    return waitForScreenSaver("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", false);
}

std::vector<GnomeView> GnomeSession::views() const {
    std::vector<GnomeView> found;
    std::vector<std::string> argv = asUser();
    argv.push_back(windowLister());
    std::string text;
    if (!runCapturing(argv, busEnv(), root_ + "/windows.out", text)) {
        return found;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        GnomeView view;
        int focused = 0;
        if (words >> focused >> view.width >> view.height) {
            view.focused = focused != 0;
            words.get();
            std::getline(words, view.title);
            found.push_back(view);
        }
    }
    return found;
}

std::string GnomeSession::log() const {
    return readFileText(root_ + "/shell.err").value_or("") +
           readFileText(root_ + "/shell.log").value_or("") +
           (pointer_ ? pointer_->log() : std::string()) + (login_ ? login_->log() : std::string());
}

} // namespace e2e
