/*
 * Brings up a display server, connects to it, and then prepares the dummy outputs and starts
 * openbox if the options ask for them. Each step needs the one before, and the constructor does
 * not throw when one fails: display_ stays null without a connection and wmPid_ stays -1 without a
 * working window manager, which is what ok() reads. The window manager counts as started only when
 * it has announced itself and has also framed a probe window. Teardown runs in the reverse order.
 */
#include "XServer.h"

#include "DummyXorg.h"
#include "Process.h"
#include "Spawn.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

// After GoogleTest, whose headers the X macros would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <stdexcept>
#include <sys/wait.h>

namespace e2e {

namespace {

// Reads a property that holds a window id, or gives None when it is absent, empty or of another
// type. Xlib returns format 32 items as longs, whatever their size in memory, so the cast to
// Window fits on 64-bit systems too.
Window windowProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window result = None;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1) {
        result = *reinterpret_cast<Window*>(data);
    }
    // Xlib may allocate data even for a property that fails the checks above, so it is freed on
    // either path.
    if (data != nullptr) {
        XFree(data);
    }
    return result;
}

} // namespace

XServer::XServer() : XServer(Options{}) {}

XServer::XServer(const Options& options) : options_(options) {
    // Without a directory for the logs nothing is started, and the object stays with a null
    // display_.
    try {
        temp_.emplace("kelvaro-x-");
        logDir_ = temp_->path();
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return;
    }
    startServer();
    if (display_ != nullptr && options_.monitors) {
        prepareDummyOutputs(*this);
    }
    if (display_ != nullptr && options_.windowManager) {
        startWindowManager();
    }
}

// The window manager goes while its server still runs, and the connection closes before the server
// stops, because Xlib's default handler ends the whole process on a lost connection. The member
// temp_ is destroyed after this body, so the log directory outlives both processes.
XServer::~XServer() {
    stopProcess(wmPid_, 2000ms);
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    stopProcess(serverPid_, 3000ms);
}

void XServer::startServer() {
    // With -displayfd the server picks a free display number and writes it to descriptor 3, so
    // servers running side by side do not collide. The default options give the screen
    // "640x480x24". -noreset keeps the server's state when its last client leaves.
    std::vector<std::string> argv = {
        "Xvfb",     "-displayfd",
        "3",        "-screen",
        "0",        std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24",
        "-noreset", "-nolisten",
        "tcp"};
    if (options_.monitors) {
        argv = dummyXorgCommand(logDir_);
    }
    std::optional<std::string> name = startDisplayServer(argv, logDir_ + "/xvfb.log", serverPid_);
    if (!name) {
        return;
    }
    displayName_ = *name;
    // The condition also stores the connection, so display_ is null after the wait only if no
    // attempt succeeded.
    waitUntil([&] { return (display_ = XOpenDisplay(displayName_.c_str())) != nullptr; });
    if (display_ == nullptr) {
        ADD_FAILURE() << "cannot connect to the X server on " << displayName_;
        return;
    }
    // Both base classes work on a display of their own, which has to be set before their methods
    // are used.
    attachInput(display_);
    attachWindows(display_);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        ADD_FAILURE() << "the X server has no XTEST extension";
    }
}

bool XServer::run(const std::vector<std::string>& argv) const {
    SpawnRequest request;
    request.argv = argv;
    request.env = inheritedEnvironment({"DISPLAY"});
    request.env.push_back("DISPLAY=" + displayName_);
    request.errPath = logDir_ + "/run.log";
    const pid_t pid = spawn(request);
    int status = 0;
    // Blocks until the command ends, with no time limit.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return false;
    }
    const ExitStatus result = toExitStatus(status);
    EXPECT_TRUE(result.exited && result.code == 0)
        << argv.front() << ": " << result << " " << readFileText(request.errPath).value_or("");
    return result.exited && result.code == 0;
}

// The root window's property must name a window whose own property names itself; a property left
// behind by a window manager that has gone fails this test. The owner of WM_S0 shows that one
// holds screen 0.
bool XServer::windowManagerRunning() const {
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom selection = XInternAtom(display_, "WM_S0", False);
    Window child = windowProperty(display_, root(), check);
    return child != None && windowProperty(display_, child, check) == child &&
           XGetSelectionOwner(display_, selection) != None;
}

// A window manager announces itself before it is ready: openbox drops the windows mapped in
// that gap for good. So the harness maps a probe of its own, again and again, until one is
// framed.
bool XServer::windowManagerManages() const {
    Window probe = XCreateSimpleWindow(display_, root(), 0, 0, 10, 10, 0, 0, 0);
    XStoreName(display_, probe, "Harness window manager probe");
    XMapWindow(display_, probe);
    XSync(display_, False);
    // A probe mapped too early is never framed, so waiting longer for it would not help. After 300
    // ms it is given up, and the caller's next round maps a new one.
    bool framed = waitUntil(
        [&] {
            Window rootReturn = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display_, probe, &rootReturn, &parent, &children, &count) == 0) {
                return false;
            }
            if (children != nullptr) {
                XFree(children);
            }
            // Framing gives the probe a parent other than the root, and isMapped also requires
            // that frame to be mapped.
            return parent != root() && isMapped(probe);
        },
        300ms);
    // Removed whether framed or not, so that probes do not pile up among the windows a test sees.
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    return framed;
}

void XServer::startWindowManager() {
    SpawnRequest request;
    request.argv = {"openbox", "--sm-disable"};
    // A home of its own keeps the user's openbox settings out; the system's defaults apply.
    request.env = inheritedEnvironment({"DISPLAY", "HOME", "XDG_CONFIG_HOME"});
    request.env.push_back("DISPLAY=" + displayName_);
    request.env.push_back("HOME=" + logDir_);
    request.errPath = logDir_ + "/openbox.log";
    pid_t pid = spawn(request);
    bool ended = false;
    bool up = waitUntil(
        [&] {
            // With WNOHANG, 0 means still running; anything else ends the wait at once instead of
            // after 10 s. An exited process is reaped here, so its pid must not be signalled
            // later, hence the check before stopProcess below.
            ended = waitpid(pid, nullptr, WNOHANG) != 0;
            return ended || (windowManagerRunning() && windowManagerManages());
        },
        10s);
    if (!up || ended) {
        ADD_FAILURE() << "openbox did not take the screen: "
                      << readFileText(request.errPath).value_or("(no log)");
        if (!ended) {
            stopProcess(pid, 1000ms);
        }
        return;
    }
    // Set only on success, so the destructor knows nothing of a failed start, which is why that
    // path stops the process itself.
    wmPid_ = pid;
    leaveTheFocusToAWindowManager();
}

Screenshot XServer::screenshot() const {
    return Screenshot::grab(display_);
}

} // namespace e2e
