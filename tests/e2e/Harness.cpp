/*
 * Runs programs under test against a private X server and looks at what they do from outside.
 * XServer starts the server, and openbox if asked, then injects input through XTEST and answers
 * questions about windows, focus and pixels over its own connection, display_. ProgramDir lays out
 * a temporary directory, builds the environment and hands each run to spawn, whose pid a Process
 * then owns until the exit status is collected. Server, window manager, converter and program all
 * go through spawn. Whatever happens asynchronously is polled with waitUntil, and setup failures
 * are recorded as GoogleTest failures, so the caller still has to check the state it got.
 */
#include "Harness.h"

#include "DummyXorg.h"

#include <gtest/gtest.h>

// After GoogleTest, whose headers the X macros would break.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Windows come and go while the harness looks at them; an error about a window that has just
// gone must not end the test process, which Xlib's default handler would do.
int ignoreXError(Display*, XErrorEvent*) {
    // Xlib ignores this value. Callers learn of the failure from the result of the request itself,
    // such as a zero from XQueryTree.
    return 0;
}

// mkdtemp replaces the six X characters in place, so the returned string is the name of the
// directory that was really made. On failure the result is empty.
std::string makeTempDir(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory: " << std::strerror(errno);
        return {};
    }
    return pattern;
}

// No value means that the file could not be opened; an existing empty file gives an empty string.
// Tests that wait for a file to be written rely on that difference.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct SpawnRequest {
    std::vector<std::string> argv;
    // The complete environment as NAME=value entries; nothing is inherited beside it.
    std::vector<std::string> env;
    // Empty: the child stays in the test process's directory.
    std::string cwd;
    std::string outPath; // empty: /dev/null
    std::string errPath;
    int passFd = -1; // handed to the child as descriptor 3
};

int openOutput(const std::string& path) {
    const char* name = path.empty() ? "/dev/null" : path.c_str();
    // The descriptor closes on exec, but the copies that dup2 makes on 1 and 2 do not carry that
    // flag and stay open in the child. Truncation makes a log hold just the latest run written to
    // it.
    return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Everything the child needs is prepared before the fork, so that it only calls what is safe
// there. The child dies with the test process, so a crashed test leaves nothing running.
pid_t spawn(const SpawnRequest& request) {
    // These arrays only borrow the characters of the request's strings, so the request must stay
    // unchanged until the fork. exec wants both arrays ended by a null pointer.
    std::vector<char*> argv;
    for (const std::string& word : request.argv) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& entry : request.env) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = openOutput(request.outPath);
    int err = openOutput(request.errPath);
    pid_t parent = getpid();

    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between fork and prctl, its death signal will never come. A changed
        // parent pid shows that case, and the child leaves by itself.
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (request.passFd >= 0) {
            dup2(request.passFd, 3);
        }
        // Closes what the child inherited beyond its standard streams, starting at 4 when
        // descriptor 3 was handed over and at 3 otherwise.
        close_range(request.passFd >= 0 ? 4 : 3, ~0U, 0);
        // A crash is seen in the exit status; no core file is wanted.
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The signal mask survives exec. A signal blocked in the test process would stay blocked
        // in the program, and a SIGTERM sent to it would have no effect.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) {
            _exit(127);
        }
        // A name without a slash, such as Xvfb or openbox, is looked up on the PATH. If exec
        // fails, the parent already has a pid, so the failure shows only as exit code 127; _exit
        // keeps the child from running the test process's exit handlers.
        execvpe(argv[0], argv.data(), env.data());
        _exit(127);
    }
    close(in);
    close(out);
    close(err);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    }
    return pid;
}

// Neither step follows symbolic links: lchown changes the link itself, and symlink_status keeps
// the recursion out of a directory that is merely linked to.
void chownAll(const std::string& path, uid_t uid, gid_t gid) {
    if (lchown(path.c_str(), uid, gid) != 0) {
        ADD_FAILURE() << "cannot give " << path << " away: " << std::strerror(errno);
    }
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(path, error))) {
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
            chownAll(entry.path().string(), uid, gid);
        }
    }
}

// Translates a raw waitpid status. Exit code and signal exclude each other, so code means
// something only when exited is set.
ExitStatus toExitStatus(int status) {
    ExitStatus result;
    if (WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.coreDumped = WCOREDUMP(status);
    }
    return result;
}

// Asks a helper to end, and makes sure it does.
void stopProcess(pid_t pid, Duration grace) {
    // A pid of 0 or below must not reach kill, which would take it for a process group or, with
    // -1, for every process it may signal.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    // A result other than 0 is either the pid, now reaped, or -1 because there is no such child
    // any more. Both end the wait, and the pid must not be signalled afterwards.
    bool ended = waitUntil([&] { return waitpid(pid, nullptr, WNOHANG) != 0; }, grace);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Reads a property that holds a single window id and gives None if it is missing, of another type
// or of another length. Xlib hands out 32-bit items as longs, which is why the data can be read as
// a Window.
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
    // Xlib can return a buffer even when the type or the count is not the wanted one, so it is
    // freed apart from the checks above.
    if (data != nullptr) {
        XFree(data);
    }
    return result;
}

std::optional<std::string> textProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> result;
    // The length is counted in 32-bit units, so up to 16384 bytes of text are read. Any type is
    // accepted because captions come as STRING or as UTF8_STRING; a type of None means that the
    // window lacks the property.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        type != None && format == 8) {
        result = std::string(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return result;
}

// Gives the position of a colour mask within the pixel: 0xff00 gives 8. The test for 0 keeps an
// empty mask from looping for ever.
int lowestBit(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Stretches a colour channel of any width to 0..255. With the mask 0xf800 the shift is 11 and the
// maximum 31, so 31 becomes 255 and 16 becomes 131. An empty mask would divide by zero and is
// answered first.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    unsigned long value = (pixel & mask) >> lowestBit(mask);
    unsigned long max = mask >> lowestBit(mask);
    return static_cast<uint8_t>(value * 255 / max);
}

} // namespace

// The condition is tried before the first sleep and once more at the deadline, so a change during
// the last sleep still counts. After it has held it is not called again, which matters for
// conditions that reap a process or store a result.
bool waitUntil(const std::function<bool()>& condition, Duration timeout, Duration interval) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(interval);
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    // Without the conversion to int a byte would be printed as a character.
    return out << "rgb(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ")";
}

std::ostream& operator<<(std::ostream& out, const Point& point) {
    return out << "(" << point.x << ", " << point.y << ")";
}

std::ostream& operator<<(std::ostream& out, const Geometry& geometry) {
    // The usual X notation: the geometry {56, 76, 528, 327} prints as 528x327+56+76.
    return out << geometry.width << "x" << geometry.height << "+" << geometry.x << "+"
               << geometry.y;
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    // This is a prefix, not an answer of its own: a process killed after its time ran out prints
    // as "timed out, signal 9".
    if (status.timedOut) {
        out << "timed out, ";
    }
    if (status.exited) {
        return out << "exit code " << status.code;
    }
    if (status.signal != 0) {
        return out << "signal " << status.signal << (status.coreDumped ? " (core dumped)" : "");
    }
    return out << "unknown end";
}

// Screenshot

Screenshot::Screenshot(int width, int height, std::vector<Rgb> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

Rgb Screenshot::pixel(int x, int y) const {
    // A position outside fails the test but still gives a colour, so a loop over pixels can run on
    // without reading past the vector.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        ADD_FAILURE() << "pixel " << Point{x, y} << " lies outside the " << width_ << "x" << height_
                      << " screenshot";
        return Black;
    }
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

// The area is cut to the screenshot, unlike in pixel(): parts outside count nothing and raise no
// failure. Each comparison adds 0 or 1.
int Screenshot::count(const Geometry& area, Rgb colour) const {
    int found = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, height_); ++y) {
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, width_); ++x) {
            found += pixels_[static_cast<std::size_t>(y) * width_ + x] == colour;
        }
    }
    return found;
}

bool Screenshot::savePng(const std::string& path) const {
    std::string ppm = path + ".ppm";
    {
        // The enclosing block closes the stream, so the file is completely written before the
        // converter opens it.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width_ << " " << height_ << "\n255\n";
        for (const Rgb& colour : pixels_) {
            out.put(static_cast<char>(colour.r));
            out.put(static_cast<char>(colour.g));
            out.put(static_cast<char>(colour.b));
        }
        if (!out) {
            return false;
        }
    }
    SpawnRequest request;
    // The png: prefix sets the output format whatever the path ends in.
    request.argv = {"/usr/bin/convert", ppm, "png:" + path};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        request.env.emplace_back(*entry);
    }
    pid_t pid = spawn(request);
    int status = 0;
    // The pid is tested first because waitpid with -1 would collect some other child, perhaps a
    // program that a Process still owns.
    bool converted =
        pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::remove(ppm.c_str());
    return converted;
}

// XServer

XServer::XServer() : XServer(Options{}) {}

// The error handler is set for the whole process, before any connection exists. The outputs and
// the window manager are both set up through display_, so they are skipped when startServer could
// not connect; the outputs come first, so openbox starts on the finished screen.
XServer::XServer(const Options& options) : options_(options) {
    XSetErrorHandler(ignoreXError);
    logDir_ = makeTempDir("kelvaro-x-");
    startServer();
    if (display_ != nullptr && options_.monitors) {
        prepareDummyOutputs(*this);
    }
    if (display_ != nullptr && options_.windowManager) {
        startWindowManager();
    }
}

// The order matters: the window manager goes while its server still runs, and the connection is
// closed before the server ends, because Xlib ends the whole process when it finds a connection
// broken. The directory with the logs goes last.
XServer::~XServer() {
    stopProcess(wmPid_, 2000ms);
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    stopProcess(serverPid_, 3000ms);
    if (!logDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(logDir_, ignored);
    }
}

void XServer::startServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed: " << std::strerror(errno);
        return;
    }
    SpawnRequest request;
    std::string screen =
        std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
    // With -displayfd the server picks a free display number itself and writes it to descriptor 3,
    // so several tests can run side by side. With -noreset it keeps its state when the last client
    // disconnects.
    request.argv = {"Xvfb", "-displayfd", "3",         "-screen", "0",
                    screen, "-noreset",   "-nolisten", "tcp"};
    if (options_.monitors) {
        request.argv = dummyXorgCommand(logDir_);
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        request.env.emplace_back(*entry);
    }
    request.errPath = logDir_ + "/xvfb.log";
    request.passFd = fds[1];
    serverPid_ = spawn(request);
    // Once the parent's copy of the write end is closed, a server that dies early gives end of
    // file on the pipe. Otherwise the loop below would wait out its full 15 seconds.
    close(fds[1]);

    // The server writes its display number once it listens.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + 15s;
    // The number may arrive in pieces, so reading goes on until the newline that ends it. Polling
    // for 100 ms at a time keeps the deadline in force while the server is silent.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fds[0], POLLIN, 0};
        if (poll(&entry, 1, 100) == 1) {
            char buffer[32];
            ssize_t got = read(fds[0], buffer, sizeof buffer);
            // poll also reports a closed pipe; read then gives 0, and waiting longer would bring
            // nothing.
            if (got <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        ADD_FAILURE() << "Xvfb did not start: "
                      << readWholeFile(request.errPath).value_or("(no log)");
        return;
    }
    // The text "99" and its newline become the display name ":99".
    displayName_ = ":" + number.substr(0, number.find('\n'));
    // Each attempt stores its result in display_, which is still null if none succeeds before the
    // time runs out.
    waitUntil([&] { return (display_ = XOpenDisplay(displayName_.c_str())) != nullptr; });
    if (display_ == nullptr) {
        ADD_FAILURE() << "cannot connect to Xvfb on " << displayName_;
        return;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // All injected keys, buttons and pointer moves depend on this extension.
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        ADD_FAILURE() << "the X server has no XTEST extension";
    }
}

// Runs a command on this display and blocks until it ends, without a time limit. Anything but exit
// code 0 also fails the test, with the command's error output in the message.
bool XServer::run(const std::vector<std::string>& argv) const {
    SpawnRequest request;
    request.argv = argv;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The inherited entry is left out because a program looking for DISPLAY would find it
        // before the one appended below. The comparison includes the equals sign, so longer names
        // that start alike are kept.
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0) {
            request.env.emplace_back(*entry);
        }
    }
    request.env.push_back("DISPLAY=" + displayName_);
    request.errPath = logDir_ + "/run.log";
    const pid_t pid = spawn(request);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return false;
    }
    const ExitStatus result = toExitStatus(status);
    EXPECT_TRUE(result.exited && result.code == 0)
        << argv.front() << ": " << result << " " << readWholeFile(request.errPath).value_or("");
    return result.exited && result.code == 0;
}

// The root names a window that must carry the same property naming itself. The second look tells a
// live manager from a property left on the root by one whose window is gone. The owner of WM_S0 is
// the manager of screen 0.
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
            // A manager frames a window by giving it a new parent, so a probe still directly under
            // the root has not been taken. It must also be viewable, not just reparented.
            return parent != root() && isMapped(probe);
        },
        300ms);
    // The probe goes whether it was framed or not, so each call from startWindowManager maps a
    // fresh window. The sync makes sure the server has dealt with that before the next step.
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    return framed;
}

void XServer::startWindowManager() {
    SpawnRequest request;
    request.argv = {"openbox", "--sm-disable"};
    // A home of its own keeps the user's openbox settings out; the system's defaults apply.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // XDG_CONFIG_HOME must go as well, since it takes precedence over the configuration
        // directory below HOME.
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "HOME=", 5) != 0 &&
            std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0) {
            request.env.emplace_back(*entry);
        }
    }
    request.env.push_back("DISPLAY=" + displayName_);
    request.env.push_back("HOME=" + logDir_);
    request.errPath = logDir_ + "/openbox.log";
    pid_t pid = spawn(request);
    bool ended = false;
    bool up = waitUntil(
        [&] {
            // Looking for the end first lets an openbox that quits at once stop the wait, instead
            // of using up the ten seconds. The look also reaps it, so below the pid is stopped
            // only if it has not ended.
            ended = waitpid(pid, nullptr, WNOHANG) != 0;
            return ended || (windowManagerRunning() && windowManagerManages());
        },
        10s);
    if (!up || ended) {
        ADD_FAILURE() << "openbox did not take the screen: "
                      << readWholeFile(request.errPath).value_or("(no log)");
        if (!ended) {
            stopProcess(pid, 1000ms);
        }
        return;
    }
    // Stored only on success, so the destructor never signals a pid that has already been reaped.
    wmPid_ = pid;
}

Window XServer::root() const {
    return DefaultRootWindow(display_);
}

void XServer::sync() const {
    if (display_ != nullptr) {
        // Sends what Xlib has buffered and waits until the server has processed it. It says
        // nothing about whether the program under test has handled the resulting events yet.
        XSync(display_, False);
    }
}

void XServer::movePointer(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    sync();
}

void XServer::movePointerBy(int dx, int dy) {
    // Counts from wherever the pointer stands now, while movePointer takes a position on the
    // screen.
    XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
    sync();
}

Point XServer::pointer() const {
    Window rootReturn = None;
    Window child = None;
    int x = 0;
    int y = 0;
    int winX = 0;
    int winY = 0;
    unsigned mask = 0;
    XQueryPointer(display_, root(), &rootReturn, &child, &x, &y, &winX, &winY, &mask);
    return {x, y};
}

// Does one half of a key stroke. The modifiers are worked out anew for each half, so a release
// must be given the same keysym and modifiers as its press, or a modifier key stays down.
void XServer::keyEvent(unsigned long keysym, unsigned modifiers, bool press) {
    KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) {
        ADD_FAILURE() << "no key on the server's keyboard gives keysym 0x" << std::hex << keysym;
        return;
    }
    // A keysym found only on the shifted level of its key needs Shift. For XK_A the key gives XK_a
    // on level 0 and XK_A on level 1, so ShiftKey is added even if the caller did not ask for it.
    if (XkbKeycodeToKeysym(display_, code, 0, 0) != keysym &&
        XkbKeycodeToKeysym(display_, code, 0, 1) == keysym) {
        modifiers |= ShiftKey;
    }
    const std::pair<Modifier, KeySym> modifierKeys[] = {
        {ControlKey, XK_Control_L}, {AltKey, XK_Alt_L}, {ShiftKey, XK_Shift_L}};
    std::vector<KeyCode> held;
    for (const auto& [flag, sym] : modifierKeys) {
        if ((modifiers & flag) != 0) {
            held.push_back(XKeysymToKeycode(display_, sym));
        }
    }
    // Modifiers go down before the key and come up after it, in reverse order, as fingers would do
    // it. The program thus sees both the press and the release of the key with the modifiers held.
    if (press) {
        for (KeyCode modifier : held) {
            XTestFakeKeyEvent(display_, modifier, True, CurrentTime);
        }
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
    } else {
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            XTestFakeKeyEvent(display_, *it, False, CurrentTime);
        }
    }
    sync();
}

void XServer::pressKey(unsigned long keysym, unsigned modifiers) {
    keyEvent(keysym, modifiers, true);
}

void XServer::releaseKey(unsigned long keysym, unsigned modifiers) {
    keyEvent(keysym, modifiers, false);
}

void XServer::tapKey(unsigned long keysym, unsigned modifiers) {
    pressKey(keysym, modifiers);
    releaseKey(keysym, modifiers);
}

void XServer::pressButton(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    sync();
}

void XServer::releaseButton(unsigned button) {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

void XServer::click(unsigned button) {
    pressButton(button);
    releaseButton(button);
}

Screenshot XServer::screenshot() const {
    // The size is asked from the root window each time, so a screen whose size has changed since
    // the start is still read whole.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, root(), &attributes);
    int width = attributes.width;
    int height = attributes.height;
    XImage* image = XGetImage(display_, root(), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "cannot read the screen";
        return {};
    }
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * height);
    // The common layout stores blue, green, red and an unused byte per pixel, so the bytes can be
    // copied directly. Any other layout goes through XGetPixel and the masks, which is slower but
    // does not depend on depth or byte order.
    bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                 image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                 image->blue_mask == 0xff;
    for (int y = 0; y < height; ++y) {
        // Rows are found by bytes_per_line, because a row may be padded beyond its pixels.
        const auto* row = reinterpret_cast<const uint8_t*>(image->data) +
                          static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        for (int x = 0; x < width; ++x) {
            Rgb& out = pixels[static_cast<std::size_t>(y) * width + x];
            if (plain) {
                out = {row[x * 4 + 2], row[x * 4 + 1], row[x * 4]};
            } else {
                unsigned long value = XGetPixel(image, x, y);
                out = {channel(value, image->red_mask), channel(value, image->green_mask),
                       channel(value, image->blue_mask)};
            }
        }
    }
    // Frees the pixel data together with the image, so row pointers end here.
    XDestroyImage(image);
    return Screenshot(width, height, std::move(pixels));
}

std::string XServer::caption(Window window) const {
    Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    // Managers and toolkits put the UTF-8 caption in _NET_WM_NAME; the older WM_NAME serves only
    // when that is missing.
    if (std::optional<std::string> name = textProperty(display_, window, netName)) {
        return *name;
    }
    return textProperty(display_, window, XA_WM_NAME).value_or("");
}

// Searches the tree depth first, a window before its children. The search has to go below the
// root's children because a window manager puts each framed window inside one of its own. A window
// that vanishes during the walk makes XQueryTree fail, and just its branch is skipped.
void XServer::collect(Window window, const std::string& caption, std::vector<Window>& found) const {
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count) == 0) {
        return;
    }
    // Copied so that Xlib's list can be freed before the recursion. A childless window gives a
    // null pointer and a count of 0, hence an empty vector.
    std::vector<Window> list(children, children + count);
    if (children != nullptr) {
        XFree(children);
    }
    Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    for (Window child : list) {
        // A missing property never equals the caption, not even an empty one. Either property is
        // enough here, whereas caption() prefers one of them.
        if (textProperty(display_, child, netName) == caption ||
            textProperty(display_, child, XA_WM_NAME) == caption) {
            found.push_back(child);
        }
        collect(child, caption, found);
    }
}

std::vector<Window> XServer::findWindows(const std::string& caption) const {
    std::vector<Window> found;
    if (display_ != nullptr) {
        collect(root(), caption, found);
    }
    return found;
}

std::vector<Window> XServer::findViewableWindows(const std::string& caption) const {
    std::vector<Window> viewable;
    for (Window window : findWindows(caption)) {
        if (isMapped(window)) {
            viewable.push_back(window);
        }
    }
    return viewable;
}

// Existing is not enough: the window must be viewable. If several share the caption, the first in
// the order of collect is returned; on timeout there is no value.
std::optional<Window> XServer::waitForWindow(const std::string& caption, Duration timeout) const {
    std::optional<Window> found;
    waitUntil(
        [&] {
            std::vector<Window> windows = findViewableWindows(caption);
            if (!windows.empty()) {
                found = windows.front();
            }
            return found.has_value();
        },
        timeout, 10ms);
    return found;
}

bool XServer::waitForWindowGone(const std::string& caption, Duration timeout) const {
    // Gone means that none is viewable, so a window that was merely hidden counts as gone too.
    return waitUntil([&] { return findViewableWindows(caption).empty(); }, timeout, 10ms);
}

bool XServer::waitForWindowGone(Window window, Duration timeout) const {
    // For a destroyed window the attribute request fails, which isMapped reports as not mapped, so
    // hiding and destroying both end the wait.
    return waitUntil([&] { return !isMapped(window); }, timeout, 10ms);
}

std::optional<Geometry> XServer::geometry(Window window) const {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = None;
    // A window's own position is relative to its parent, which may be a manager's frame.
    // Translating its corner to the root gives the place on the screen, while the size stays that
    // of the window without its frame.
    if (!XTranslateCoordinates(display_, window, root(), 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return Geometry{x, y, attributes.width, attributes.height};
}

bool XServer::isMapped(Window window) const {
    XWindowAttributes attributes{};
    // IsViewable also requires every ancestor to be mapped, so a mapped window inside a hidden
    // frame does not count.
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

bool XServer::hasFocus(Window window) const {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None) {
        return false;
    }
    if (focus == PointerRoot) {
        // Keys go to the window under the pointer.
        Window current = root();
        // Walks from the root down through the child under the pointer at each level, until the
        // wanted window is met or no child is left.
        for (;;) {
            Window rootReturn = None;
            Window child = None;
            int x = 0;
            int y = 0;
            int winX = 0;
            int winY = 0;
            unsigned mask = 0;
            if (!XQueryPointer(display_, current, &rootReturn, &child, &x, &y, &winX, &winY,
                               &mask) ||
                child == None) {
                return false;
            }
            if (child == window) {
                return true;
            }
            current = child;
        }
    }
    // The focus may lie on a child of the window.
    while (focus != None && focus != root()) {
        // Compares the focused window and then each of its ancestors with the wanted one. Reaching
        // the root means that the focus lies elsewhere.
        if (focus == window) {
            return true;
        }
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, focus, &rootReturn, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        focus = parent;
    }
    return false;
}

bool XServer::waitForFocus(Window window, Duration timeout) const {
    return waitUntil([&] { return hasFocus(window); }, timeout, 10ms);
}

// Process

Process::Process(pid_t pid, std::string outPath, std::string errPath)
    : pid_(pid), outPath_(std::move(outPath)), errPath_(std::move(errPath)) {
    // A failed spawn counts as already ended. With status_ set, no later call waits for or signals
    // a pid of -1.
    if (pid_ <= 0) {
        status_ = ExitStatus{};
    }
}

// A program still running when its test leaves is killed and reaped, so it neither outlives the
// test nor stays behind as a zombie.
Process::~Process() {
    if (!status_) {
        kill();
    }
}

// Collects the exit status at most once and tells whether the process has ended. After that the
// system may give the pid to another process, which is why signal and kill look at status_ before
// using it.
bool Process::reap(bool block) {
    if (status_) {
        return true;
    }
    int status = 0;
    pid_t got;
    // A signal arriving during the wait interrupts it without saying anything about the child, so
    // the call is repeated.
    do {
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        status_ = toExitStatus(status);
        return true;
    }
    if (got < 0) {
        // Someone else reaped it; its status is lost.
        status_ = ExitStatus{};
        return true;
    }
    return false;
}

bool Process::running() {
    return !reap(false);
}

std::optional<ExitStatus> Process::waitForExit(Duration timeout) {
    // The non-blocking look reaps the process as soon as it has ended, so status_ is filled
    // whenever this succeeds.
    if (waitUntil([&] { return reap(false); }, timeout)) {
        return status_;
    }
    return std::nullopt;
}

ExitStatus Process::wait(Duration timeout) {
    if (std::optional<ExitStatus> status = waitForExit(timeout)) {
        return *status;
    }
    ADD_FAILURE() << "process " << pid_ << " did not end within " << timeout.count()
                  << " ms; killed it";
    // kill returns only after the process is reaped, so status_ is set when the next line marks
    // it. The returned status therefore shows both the timeout and the killing signal.
    kill();
    status_->timedOut = true;
    return *status_;
}

void Process::signal(int number) {
    if (!status_) {
        ::kill(pid_, number);
    }
}

void Process::kill() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        // Blocking is acceptable here, since a process cannot catch or ignore SIGKILL.
        reap(true);
    }
}

std::string Process::standardOutput() const {
    return readWholeFile(outPath_).value_or("");
}

std::string Process::standardError() const {
    // Read from the log file at each call, so it also works while the program is still running and
    // then gives what has been written so far.
    return readWholeFile(errPath_).value_or("");
}

// ProgramDir

ProgramDir::ProgramDir(const std::string& binary) {
    root_ = makeTempDir("kelvaro-e2e-");
    if (root_.empty()) {
        return;
    }
    dir_ = root_ + "/program";
    runtime_ = root_ + "/run";
    home_ = root_ + "/home";
    work_ = root_ + "/work";
    // Stops at the first directory that cannot be made. The runtime directory is open to its owner
    // alone, as the XDG rules demand.
    ok_ = mkdir(dir_.c_str(), 0755) == 0 && mkdir(runtime_.c_str(), 0700) == 0 &&
          mkdir(home_.c_str(), 0700) == 0 && mkdir(work_.c_str(), 0700) == 0 &&
          mkdir((root_ + "/logs").c_str(), 0700) == 0;
    if (!ok_) {
        ADD_FAILURE() << "cannot lay out " << root_;
        return;
    }
    // Without a binary only the directories are laid out; a start must then name its program in
    // the options.
    if (binary.empty()) {
        return;
    }
    // The program runs as a copy in its own directory under its original file name, so settings
    // files placed beside it belong to this test alone.
    program_ = dir_ + "/" + fs::path(binary).filename().string();
    std::error_code error;
    fs::copy_file(binary, program_, error);
    if (error) {
        ADD_FAILURE() << "cannot copy the program " << binary << ": " << error.message();
        ok_ = false;
        return;
    }
    fs::permissions(program_, fs::perms(0755), error);
}

ProgramDir::~ProgramDir() {
    if (!root_.empty()) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

std::string ProgramDir::makeRuntimeDir() {
    // The counter is shared with the log names in start, so numbers can be skipped but none is
    // used twice: run-1 here may be followed by logs/run-2.out.
    std::string dir = root_ + "/run-" + std::to_string(++runs_);
    if (mkdir(dir.c_str(), 0700) != 0) {
        ADD_FAILURE() << "cannot make " << dir;
    } else if (owner_) {
        chownAll(dir, owner_->first, owner_->second);
    }
    return dir;
}

void ProgramDir::writeFile(const std::string& name, const std::string& contents,
                           bool executable) const {
    std::string path = filePath(name);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
        if (!out) {
            ADD_FAILURE() << "cannot write " << path;
        }
    }
    std::error_code ignored;
    // Set explicitly because the mode of a new file depends on the umask, and an overwritten file
    // would keep the mode it had.
    fs::permissions(path, fs::perms(executable ? 0755 : 0644), ignored);
    if (owner_) {
        chownAll(path, owner_->first, owner_->second);
    }
}

void ProgramDir::copyFile(const std::string& source, const std::string& name) const {
    std::error_code error;
    fs::copy_file(source, filePath(name), fs::copy_options::overwrite_existing, error);
    if (error) {
        ADD_FAILURE() << "cannot copy " << source << ": " << error.message();
    } else if (owner_) {
        chownAll(filePath(name), owner_->first, owner_->second);
    }
}

// Hands over what exists now and remembers the owner, so that writeFile, copyFile and
// makeRuntimeDir do the same for what they create later. The test process needs the right to
// change owners.
void ProgramDir::giveTo(uid_t uid, gid_t gid) {
    owner_ = {uid, gid};
    chownAll(root_, uid, gid);
}

std::optional<std::string> ProgramDir::readFile(const std::string& name) const {
    return readWholeFile(filePath(name));
}

bool ProgramDir::exists(const std::string& name) const {
    std::error_code ignored;
    // Looks at the link itself, so a symbolic link whose target is missing still counts as
    // existing.
    return fs::exists(fs::symlink_status(filePath(name), ignored));
}

std::unique_ptr<Process> ProgramDir::start(const XServer& server, const LaunchOptions& options) {
    LaunchOptions withDisplay = options;
    // An entry from the caller wins, including one without a value, which makes the start below
    // remove DISPLAY altogether.
    if (withDisplay.env.find("DISPLAY") == withDisplay.env.end()) {
        withDisplay.env["DISPLAY"] = server.displayName();
    }
    return start(withDisplay);
}

// The environment is built in layers, each overriding the one before: the test process's own, the
// fixed settings, then the caller's. A map keeps one entry per name, so no duplicate can hide an
// override.
std::unique_ptr<Process> ProgramDir::start(const LaunchOptions& options) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            env[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    // Nothing of the test process's own display or session reaches the program.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env.erase("SESSION_MANAGER");
    env["XDG_RUNTIME_DIR"] = options.runtimeDir.empty() ? runtime_ : options.runtimeDir;
    env["HOME"] = home_;
    env["QT_QPA_PLATFORM"] = "xcb";
    // Applied last, so a test can replace even HOME or the Qt platform. An entry without a value
    // removes the variable.
    for (const auto& [name, value] : options.env) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }

    SpawnRequest request;
    // The wrapper's words come first, so the wrapper is what gets executed, with the program and
    // its arguments behind it. The Process then holds the wrapper's pid.
    request.argv = options.wrapper;
    request.argv.push_back(options.program.empty() ? program_ : filePath(options.program));
    request.argv.insert(request.argv.end(), options.args.begin(), options.args.end());
    for (const auto& [name, value] : env) {
        request.env.push_back(name + "=" + value);
    }
    // The program must find its files by its own path, not by the working directory.
    request.cwd = work_;
    // Each start gets its own pair of logs, so a second run leaves the output of the first
    // readable.
    std::string base = root_ + "/logs/run-" + std::to_string(++runs_);
    request.outPath = base + ".out";
    request.errPath = base + ".err";
    return std::unique_ptr<Process>(new Process(spawn(request), request.outPath, request.errPath));
}

// Helpers

pid_t startHelper(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& outPath, const std::string& errPath) {
    // The environment is passed exactly as given, with nothing added from the test process. The
    // pid belongs to the caller, who ends it with stopHelper.
    SpawnRequest request;
    request.argv = argv;
    request.env = env;
    request.outPath = outPath;
    request.errPath = errPath;
    return spawn(request);
}

void stopHelper(pid_t pid, Duration grace) {
    stopProcess(pid, grace);
}

// FileOpenWatch

FileOpenWatch::FileOpenWatch(const std::string& directory, const std::string& name) : name_(name) {
    // Non-blocking, so that opens() can empty the queue and return instead of waiting for the next
    // event.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The directory is watched rather than the file, so the file need not exist yet and may be
    // replaced. Its name is then picked out of the events.
    if (fd_ >= 0 && inotify_add_watch(fd_, directory.c_str(), IN_OPEN) < 0) {
        close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        ADD_FAILURE() << "cannot watch " << directory << ": " << std::strerror(errno);
    }
}

FileOpenWatch::~FileOpenWatch() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

// Drains the queued events and returns the total since the watch began, not the number since the
// last call. Without a working watch the loop ends at once and the total stays 0.
int FileOpenWatch::opens() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t got = fd_ >= 0 ? read(fd_, buffer, sizeof buffer) : -1;
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event about the directory itself carries no name and has a length of 0. The name
            // is padded with zero bytes, so it is compared as a string ending at the first of
            // them.
            if ((event->mask & IN_OPEN) != 0 && event->len > 0 &&
                name_ == std::string(event->name)) {
                ++opens_;
            }
            // Records vary in size: the next one starts after the fixed part and the padded name
            // of this one.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opens_;
}

std::string solidBmp(int width, int height, Rgb colour) {
    // Rows of a BMP are padded to a multiple of four bytes. A width of 5 needs 15 bytes and gets
    // 16; a width of 4 needs 12 and stays at 12.
    const int stride = (width * 3 + 3) & ~3;
    const int data = stride * height;
    std::string out = "BM";
    auto put32 = [&out](uint32_t v) {
        // Written byte by byte, lowest first, so the file is little-endian on any machine.
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    auto put16 = [&out](uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    // The file size: 14 bytes of file header, 40 of info header, then the pixel data. The pixels
    // therefore start at 54, which is written two fields later.
    put32(54 + data);
    put32(0);
    put32(54);
    put32(40);
    put32(width);
    put32(height);
    // One colour plane, then 24 bits per pixel.
    put16(1);
    put16(24);
    // The last six fields of the info header. Zero means uncompressed in the first and is allowed
    // in the others for such an image; these 24 bytes complete the 40 announced above.
    for (int i = 0; i < 6; ++i) {
        put32(0);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.push_back(static_cast<char>(colour.b));
            out.push_back(static_cast<char>(colour.g));
            out.push_back(static_cast<char>(colour.r));
        }
        // Fills the row up to the stride, one byte for a width of 5 and none for a width of 4.
        out.append(static_cast<std::size_t>(stride - width * 3), '\0');
    }
    return out;
}

// Searches row by row, so the result is the leftmost match in the topmost row that has one.
// Without a match it is (-1, -1), which no pixel can have.
Point findColour(const Screenshot& shot, Rgb colour) {
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) == colour) {
                return {x, y};
            }
        }
    }
    return {-1, -1};
}

ColourArea colourArea(const Screenshot& shot, Rgb colour, const Geometry& area) {
    // The area is cut to the screenshot first, because pixel() fails the test for a position
    // outside it.
    const int fromX = std::max(area.x, 0);
    const int fromY = std::max(area.y, 0);
    const int toX = std::min(area.x + area.width, shot.width());
    const int toY = std::min(area.y + area.height, shot.height());
    // The bounds start at the opposite ends, so the first match sets all four of them and later
    // ones only widen the box.
    int left = toX;
    int top = toY;
    int right = fromX - 1;
    int bottom = fromY - 1;
    int count = 0;
    for (int y = fromY; y < toY; ++y) {
        for (int x = fromX; x < toX; ++x) {
            if (shot.pixel(x, y) == colour) {
                ++count;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (count == 0) {
        return {};
    }
    // Both ends are inclusive, hence the added 1: matches from x = 10 to x = 19 give a width of
    // 10. The count can be smaller than the box's area when other colours lie inside it.
    return {{left, top, right - left + 1, bottom - top + 1}, count};
}

} // namespace e2e
