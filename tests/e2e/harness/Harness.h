// Drives the built program from outside, as a user would: an X server of its own (with or
// without a window manager), a fresh directory holding a copy of the program, the program's
// processes, real input through the XTest extension, screenshots, and the windows on the screen.
// Plain Xlib, so that nothing of the program's own toolkit takes part in watching it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's connection type. Xlib itself stays out of this header: its macros (None, Bool,
// Status) break GoogleTest's headers when they come first.
struct _XDisplay;

namespace e2e {

// Xlib's window id.
using Window = unsigned long;

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// Long enough for a start of the program under the sanitizers on a busy machine; every wait
// polls, so a passing test never sits out a timeout.
constexpr Duration DefaultTimeout = 5000ms;

// Polls condition until it holds or timeout has passed; gives its last result.
bool waitUntil(const std::function<bool()>& condition, Duration timeout = DefaultTimeout,
               Duration interval = 5ms);

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& colour);

constexpr Rgb Black{0, 0, 0};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Point& point);

// A window's inside in absolute screen coordinates.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry&) const = default;
    bool contains(int px, int py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};
std::ostream& operator<<(std::ostream& out, const Geometry& geometry);

class Screenshot {
public:
    Screenshot() = default;
    Screenshot(int width, int height, std::vector<Rgb> pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }
    // A position outside the picture fails the test and gives black.
    Rgb pixel(int x, int y) const;
    // How many pixels of area (clipped to the picture) have the colour.
    int count(const Geometry& area, Rgb colour) const;
    // For looking at a failure: writes a PNG through ImageMagick.
    bool savePng(const std::string& path) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgb> pixels_;
};

// A 24-bit BMP file of one colour: a picture that a screenshot finds by its colour.
std::string solidBmp(int width, int height, Rgb colour);
// The first pixel of the colour, row by row from the top, or (-1, -1).
Point findColour(const Screenshot& shot, Rgb colour);

// Where the colour shows within area (clipped to the shot): the smallest rectangle holding
// every pixel of it, and how many there are; an empty box and 0 when it shows nowhere.
struct ColourArea {
    Geometry box;
    int count = 0;
};
ColourArea colourArea(const Screenshot& shot, Rgb colour, const Geometry& area);

// The settings file that the dialog's Default and Apply write where there was none.
constexpr const char* DefaultsWritten = "[Bitmap]\n"
                                        "BitmapXScaling=100\n"
                                        "BitmapYScaling=100\n"
                                        "BitmapFileName=quarn4.bmp\n"
                                        "\n"
                                        "[Input]\n"
                                        "MouseSensitivity=90\n"
                                        "RespondToMouse=1\n"
                                        "RespondToKeyboard=1\n"
                                        "\n"
                                        "[Animation]\n"
                                        "AnimationStepSize=1\n"
                                        "TimerInterval=10\n";

// Modifier keys held around a key press; they combine with |.
enum Modifier : unsigned { NoModifier = 0, ShiftKey = 1, ControlKey = 2, AltKey = 4 };

// An Xvfb (or an Xorg with several monitors) of its own, optionally with openbox on it, and a
// connection to it for looking and for sending input. Everything it starts ends with it.
class XServer {
public:
    struct Options {
        int width = 640;
        int height = 480;
        bool windowManager = false;
        // Xorg with the dummy driver instead of Xvfb, whose outputs tests light and turn off
        // as monitors (DummyXorg.h); the size is then the outputs' business.
        bool monitors = false;
    };

    XServer();
    explicit XServer(const Options& options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // False when the server or the window manager did not come up (the test has failed then).
    bool ok() const { return display_ != nullptr && (!options_.windowManager || wmPid_ > 0); }
    const std::string& displayName() const { return displayName_; }
    _XDisplay* display() const { return display_; }
    Window root() const;
    int width() const { return options_.width; }
    int height() const { return options_.height; }
    bool hasWindowManager() const { return wmPid_ > 0; }

    // Input. Every call waits until the server has taken the events (XSync); what the program
    // makes of them has to be waited for.
    void movePointer(int x, int y);
    void movePointerBy(int dx, int dy);
    Point pointer() const;
    // Keys by keysym. A keysym that needs Shift on the server's keyboard (an upper-case letter,
    // "!") gets it added.
    void pressKey(unsigned long keysym, unsigned modifiers = NoModifier);
    void releaseKey(unsigned long keysym, unsigned modifiers = NoModifier);
    void tapKey(unsigned long keysym, unsigned modifiers = NoModifier);
    void pressButton(unsigned button);
    void releaseButton(unsigned button);
    void click(unsigned button = 1);
    void sync() const;
    // Runs a command (an X client such as xrandr) on this server and waits for it; true when it
    // ended with exit code 0.
    bool run(const std::vector<std::string>& argv) const;

    // The whole screen as it shows now.
    Screenshot screenshot() const;

    // Windows whose WM_NAME or _NET_WM_NAME equals caption, found anywhere in the tree (a
    // window manager reparents top-level windows into its frames), mapped or not.
    std::vector<Window> findWindows(const std::string& caption) const;
    // The viewable windows with the caption.
    std::vector<Window> findViewableWindows(const std::string& caption) const;
    // The first viewable window with the caption, waiting for one to appear.
    std::optional<Window> waitForWindow(const std::string& caption,
                                        Duration timeout = DefaultTimeout) const;
    // Waits until no window with the caption is viewable.
    bool waitForWindowGone(const std::string& caption, Duration timeout = DefaultTimeout) const;
    // Waits until the window is destroyed or unmapped.
    bool waitForWindowGone(Window window, Duration timeout = DefaultTimeout) const;

    std::string caption(Window window) const;
    std::optional<Geometry> geometry(Window window) const;
    // Viewable: mapped, and so are all its ancestors.
    bool isMapped(Window window) const;
    // Whether key presses go to the window now.
    bool hasFocus(Window window) const;
    bool waitForFocus(Window window, Duration timeout = DefaultTimeout) const;

private:
    void startServer();
    void startWindowManager();
    bool windowManagerRunning() const;
    bool windowManagerManages() const;
    void keyEvent(unsigned long keysym, unsigned modifiers, bool press);
    void collect(Window window, const std::string& caption, std::vector<Window>& found) const;

    Options options_;
    pid_t serverPid_ = -1;
    pid_t wmPid_ = -1;
    std::string displayName_;
    std::string logDir_;
    _XDisplay* display_ = nullptr;
};

struct ExitStatus {
    bool exited = false; // ended through exit, with code
    int code = -1;
    int signal = 0; // the signal that ended it, or 0
    bool coreDumped = false;
    bool timedOut = false; // did not end in time and was killed
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

class ProgramDir;

struct LaunchOptions {
    // The command-line words after the program's name, each as one argument.
    std::vector<std::string> args{};
    // Set (a value) or unset (nullopt) on top of the environment every run gets: the test's own,
    // with DISPLAY naming the harness's server, XDG_RUNTIME_DIR and HOME private to the
    // directory, QT_QPA_PLATFORM=xcb and no WAYLAND_DISPLAY or SESSION_MANAGER.
    std::map<std::string, std::optional<std::string>> env{};
    // XDG_RUNTIME_DIR; empty gives the directory's own, which all its runs share.
    std::string runtimeDir{};
    // A file of the directory to run instead of the program's copy.
    std::string program{};
    // Words run in front of the program, which becomes their last arguments (setpriv, to run it
    // as another user).
    std::vector<std::string> wrapper{};
};

// One run of a program. Declare it after its XServer and ProgramDir: it kills the program when it
// goes, and its output files live in the directory.
class Process {
public:
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // False once it has ended (and been reaped).
    bool running();
    // Waits for the end. When it does not come in time the test fails, the process is killed,
    // and the status says timedOut.
    ExitStatus wait(Duration timeout = DefaultTimeout);
    // Like wait, but a run that goes on is no failure: nullopt then, and it goes on running.
    std::optional<ExitStatus> waitForExit(Duration timeout);
    // The status once it has ended.
    const std::optional<ExitStatus>& status() const { return status_; }
    void signal(int number);
    // SIGKILL, then reap.
    void kill();

    std::string standardOutput() const;
    std::string standardError() const;

private:
    friend class ProgramDir;
    Process(pid_t pid, std::string outPath, std::string errPath);
    bool reap(bool block);

    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
    std::optional<ExitStatus> status_;
};

// A fresh temporary directory holding a copy of the program, where a test writes the settings
// file and pictures beside it. Also holds a private runtime directory, home directory and
// working directory for the runs, and their output. All of it is removed with the object.
class ProgramDir {
public:
#ifdef KELVARO_BINARY
    explicit ProgramDir(const std::string& binary = KELVARO_BINARY);
#else
    explicit ProgramDir(const std::string& binary);
#endif
    ~ProgramDir();
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

    bool ok() const {
        return ok_;
    }
    // The directory the program lies in.
    const std::string& path() const {
        return dir_;
    }
    std::string filePath(const std::string& name) const {
        return dir_ + "/" + name;
    }
    // The program's copy: the binary's own file name, in path().
    const std::string& programPath() const {
        return program_;
    }
    const std::string& runtimeDir() const {
        return runtime_;
    }
    // Another fresh runtime directory (0700), for a run that must not share the lock.
    std::string makeRuntimeDir();
    // Hands everything of the directory, and every file written into it later, to another
    // user, for runs as that user: the program's own directory stays writable for its Apply.
    void giveTo(uid_t uid, gid_t gid);

    void writeFile(const std::string& name, const std::string& contents,
                   bool executable = false) const;
    void writeIni(const std::string& contents) const {
        writeFile("kelvaro.ini", contents);
    }
    void copyFile(const std::string& source, const std::string& name) const;
    std::optional<std::string> readFile(const std::string& name) const;
    bool exists(const std::string& name) const;

    // Starts a run on the server (whose display the run gets unless options.env says else).
    std::unique_ptr<Process> start(const XServer& server, const LaunchOptions& options = {});
    // Starts a run without a display, unless options.env names one.
    std::unique_ptr<Process> start(const LaunchOptions& options);

private:
    bool ok_ = false;
    std::string root_;
    std::string dir_;
    std::string program_;
    std::string runtime_;
    std::string home_;
    std::string work_;
    int runs_ = 0;
    std::optional<std::pair<uid_t, gid_t>> owner_;
};

// Starts a helper (a server, a compositor, a tool) with exactly env, its output in the files
// (an empty name discards it); it dies with the test process. Gives its process id, or -1.
pid_t startHelper(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& outPath = {}, const std::string& errPath = {});
// Asks a helper to end with SIGTERM, kills it after grace, and reaps it.
void stopHelper(pid_t pid, Duration grace);

// Counts the openings of one file of a directory by any process, from its creation on.
class FileOpenWatch {
public:
    FileOpenWatch(const std::string& directory, const std::string& name);
    ~FileOpenWatch();
    FileOpenWatch(const FileOpenWatch&) = delete;
    FileOpenWatch& operator=(const FileOpenWatch&) = delete;

    bool ok() const { return fd_ >= 0; }
    int opens();

private:
    int fd_ = -1;
    std::string name_;
    int opens_ = 0;
};

} // namespace e2e
