/*
 * Sets up the private directories, command lines and environments with which a Wayland compositor
 * and its helpers run as an unprivileged user, and watches those processes start and end. layOut
 * must come first, since the other methods build their paths from the directories it records. The
 * environments are built afresh from the members on each call, so one made before busAddress_ is
 * set carries no session bus. A derived session starts its compositor, waits in waitUntilUp, and
 * then either keeps the pid in pid_ or hands it to didNotComeUp. The window and cursor queries
 * look at the surrounding Xvfb, not at the compositor.
 */
#include "CompositorSession.h"

#include "Process.h"
#include "SessionEnvironment.h"

#include <gtest/gtest.h>

// After GoogleTest, whose headers the X macros would break.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

std::vector<std::string> CompositorSession::asUser() const {
    return {"setpriv", "--reuid=" + std::to_string(User), "--regid=" + std::to_string(Group),
            "--clear-groups"};
}

bool CompositorSession::layOut(const std::string& prefix) {
    try {
        temp_.emplace(prefix);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return false;
    }
    root_ = temp_->path();
    runtimeDir_ = root_ + "/run";
    homeDir_ = root_ + "/home";
    // The session's user has to pass through this directory to reach its own two below, but may
    // not write in it.
    chmod(root_.c_str(), 0755);
    if (mkdir(runtimeDir_.c_str(), 0700) != 0 || mkdir(homeDir_.c_str(), 0755) != 0 ||
        chown(runtimeDir_.c_str(), User, Group) != 0 || chown(homeDir_.c_str(), User, Group) != 0) {
        ADD_FAILURE() << "cannot lay out " << root_ << ": " << std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<std::string>
CompositorSession::userEnvironment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtimeDir_, "HOME=" + homeDir_};
    if (!busAddress_.empty()) {
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    }
    // The caller's entries come after the session's own.
    env.insert(env.end(), extra.begin(), extra.end());
    return sessionBaseEnvironment(env);
}

std::vector<std::string> CompositorSession::asUserInNamespaces(const std::string& prepare) const {
    std::vector<std::string> argv{"unshare"};
    if (!prepare.empty()) {
        argv.push_back("-m");
    }
    // The shell takes the word after its script as $0 and the rest as "$@". With prepare "mount A"
    // it runs: mount A && "$@", so a failed preparation keeps the command from starting. setpriv
    // comes last, so that unshare and prepare still run as root.
    argv.insert(argv.end(), {"-p", "-f", "--kill-child", "--mount-proc", "sh", "-c",
                             prepare.empty() ? "\"$@\"" : prepare + " && \"$@\"", "sh"});
    const std::vector<std::string> user = asUser();
    argv.insert(argv.end(), user.begin(), user.end());
    return argv;
}

pid_t CompositorSession::startBus(const std::string& socket, const std::vector<std::string>& prefix,
                                  const std::vector<std::string>& env) const {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=" + socket});
    const pid_t pid = startHelper(argv, env, {}, socket + ".log");
    if (pid > 0 && waitUntil([&] { return fs::exists(socket); })) {
        return pid;
    }
    stopHelper(pid, 1000ms);
    return -1;
}

bool CompositorSession::waitUntilUp(pid_t pid, const std::function<bool()>& up, Duration timeout,
                                    Duration interval, bool& ended) {
    ended = false;
    const bool done = waitUntil(
        [&] {
            // waitpid gives 0 only while the process runs. Its pid means that it has ended and is
            // now reaped, and -1 that there is no such child to wait for; both count as ended.
            // Asking this before up() keeps a socket left behind by a dead process from passing
            // for success.
            ended = waitpid(pid, nullptr, WNOHANG) != 0;
            return ended || up();
        },
        timeout, interval);
    // The wait also stops early when the process ends, so its result alone does not mean that up()
    // held.
    return done && !ended;
}

bool CompositorSession::socketUp() const {
    // Without a display name the path would be the runtime directory itself, which exists.
    return !waylandDisplay_.empty() && fs::exists(runtimeDir_ + "/" + waylandDisplay_);
}

void CompositorSession::didNotComeUp(const std::string& name, pid_t pid, bool ended, bool report,
                                     const std::string& more) {
    if (report) {
        ADD_FAILURE() << name << " did not come up: " << log() << more;
    }
    // A process that ended was already reaped in waitUntilUp, and its number may belong to another
    // process by now.
    if (!ended) {
        stopHelper(pid, 1000ms);
    }
}

bool CompositorSession::placeOutputWindows(int outputs) {
    // The back ends make them in the order of their names, and the windows' numbers grow.
    const std::vector<unsigned long> windows = mappedWindows();
    // Nothing is moved until the count matches, so a caller can simply ask again.
    if (windows.size() != static_cast<std::size_t>(outputs)) {
        return false;
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Outputs count from 1 and windows from 0: with the default outputArea, windows[1] is
        // output 2 and goes to x = 1024.
        XMoveWindow(x_.display(), windows[i], outputArea(static_cast<int>(i) + 1).x, 0);
    }
    x_.sync();
    outputWindows_ = windows;
    return true;
}

std::vector<unsigned long> CompositorSession::mappedWindows() const {
    Display* display = x_.display();
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> windows;
    // A failed query gives an empty list, which placeOutputWindows takes as windows still missing.
    if (XQueryTree(display, x_.root(), &rootReturn, &parent, &children, &count) == 0) {
        return windows;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (x_.isMapped(children[i])) {
            windows.push_back(children[i]);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    // XQueryTree lists children in stacking order, which changes as windows are raised; their
    // numbers do not.
    std::sort(windows.begin(), windows.end());
    return windows;
}

bool CompositorSession::cursorHidden() const {
    XFixesCursorImage* image = XFixesGetCursorImage(x_.display());
    // False alone would read as a visible cursor, so the test fails here as well.
    if (image == nullptr) {
        ADD_FAILURE() << "cannot read the cursor";
        return false;
    }
    bool hidden = true;
    for (int i = 0; i < image->width * image->height; ++i) {
        // Each pixel is ARGB with alpha in bits 24 to 31: opaque black, 0xff000000, gives 255 and
        // counts as visible, while 0 shows nothing. One pixel with any alpha is enough to make the
        // result false.
        hidden = hidden && (image->pixels[i] >> 24) == 0;
    }
    XFree(image);
    return hidden;
}

std::string CompositorSession::userLsanOptions() const {
    return lsanOptionsFor(homeDir_);
}

bool CompositorSession::callScreenSaver(const std::string& service, const std::string& path,
                                        const std::string& method) const {
    std::vector<std::string> argv = asUser();
    // With --print-reply dbus-send waits for the answer instead of only sending the call. The
    // service's name doubles as the interface: org.gnome.ScreenSaver and Lock make
    // org.gnome.ScreenSaver.Lock.
    argv.insert(argv.end(), {"dbus-send", "--session", "--print-reply", "--dest=" + service, path,
                             service + "." + method});
    std::string reply;
    return runCapturing(argv, sessionEnv(), root_ + "/screensaver.reply", reply);
}

bool CompositorSession::waitForScreenSaver(const std::string& service, const std::string& path,
                                           bool active) const {
    return waitUntil(
        [&] {
            std::vector<std::string> argv = asUser();
            argv.insert(argv.end(), {"dbus-send", "--session", "--print-reply", "--dest=" + service,
                                     path, service + ".GetActive"});
            std::string reply;
            // A call that fails counts as not there yet, whichever state is awaited, and is tried
            // again until the timeout.
            return runCapturing(argv, sessionEnv(), root_ + "/screensaver.reply", reply) &&
                   reply.find(active ? "boolean true" : "boolean false") != std::string::npos;
        },
        DefaultTimeout, 100ms);
}

LaunchOptions CompositorSession::launch(ProgramDir& dir, LaunchOptions options) const {
    dir.giveTo(User, Group);
    // The wrapper and the runtime directory replace what the caller gave, unlike the variables
    // below.
    options.wrapper = asUser();
    options.runtimeDir = runtimeDir_;
    // Fills in only names the caller left out. It looks for the entry, not its value, so a
    // caller's nullopt stands too.
    auto set = [&](const std::string& name, std::optional<std::string> value) {
        if (options.env.find(name) == options.env.end()) {
            options.env[name] = std::move(value);
        }
    };
    set("DISPLAY", std::nullopt);
    set("QT_QPA_PLATFORM", std::nullopt);
    set("WAYLAND_DISPLAY", waylandDisplay_);
    set("XDG_SESSION_TYPE", "wayland");
    if (!busAddress_.empty()) {
        set("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    }
    if (std::string lsan = userLsanOptions(); !lsan.empty()) {
        set("LSAN_OPTIONS", lsan);
    }
    return options;
}

std::vector<std::string> CompositorSession::sessionEnv() const {
    std::vector<std::string> extra{"WAYLAND_DISPLAY=" + waylandDisplay_,
                                   "XDG_SESSION_TYPE=wayland"};
    if (std::string lsan = userLsanOptions(); !lsan.empty()) {
        extra.push_back("LSAN_OPTIONS=" + lsan);
    }
    return userEnvironment(extra);
}

void CompositorSession::killCompositor() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Reaping here means the compositor is gone on return. Clearing pid_ then turns ok() false
        // and makes a second call do nothing.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

} // namespace e2e
