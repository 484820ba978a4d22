// A Wayland session for the end-to-end tests: sway on its X11 back end inside an Xvfb of the
// harness, so that the program runs as a native Wayland client while XTest on that Xvfb gives
// real pointer and keyboard input and the Xvfb's root shows what the outputs show. sway refuses
// to run as root, so it and the program run as an unprivileged user.
#pragma once

#include "Geometry.h"
#include "ProgramDir.h"
#include "Wait.h"
#include "XServer.h"
#include "support/TempDir.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A window of the session as sway's tree gives it.
struct SwayView {
    std::string title;
    pid_t pid = 0;
    Geometry rect; // in the layout's logical coordinates
    bool fullscreen = false;
    bool floating = false;
    bool focused = false;
    std::string output; // the output it lies on
};

class SwaySession {
public:
    // nobody: sway and the program run as a user that owns nothing of the test's.
    static constexpr uid_t User = 65534;
    static constexpr gid_t Group = 65534;
    // The size of each output, which is the X11 back end's window on the Xvfb.
    static constexpr int OutputWidth = 1024;
    static constexpr int OutputHeight = 768;
    // The desktop's colours, told apart from anything the program paints.
    static constexpr Rgb Background{0x33, 0x66, 0x99};
    static constexpr Rgb BarColour{0xff, 0x00, 0xff};

    struct Options {
        int outputs = 1; // side by side, X11-1 on the left
        bool bar = true; // a panel along the top of each output
        int room = 0;    // outputs that createOutput can add on the right
    };

    SwaySession();
    explicit SwaySession(const Options& options);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // False when sway did not come up (the test has failed then).
    bool ok() const { return pid_ > 0 && x_.ok(); }
    // The Xvfb under it: input, and screenshots of what the outputs show.
    XServer& x() { return x_; }
    const XServer& x() const { return x_; }
    pid_t pid() const { return pid_; }
    const std::string& runtimeDir() const { return runtimeDir_; }
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    // Where output N (1-based) shows on the Xvfb.
    Geometry outputArea(int output = 1) const;

    // Plugs in another output, on the right of the others, and gives its number (N of X11-N);
    // 0 when it did not come. Needs room for it. Its window opens over the first output's
    // before it is moved to its place, so a pointer left there would land on the new output.
    int createOutput();

    // Runs swaymsg with the words; its standard output, or nullopt when it fails.
    std::optional<std::string> swaymsg(const std::vector<std::string>& words) const;
    // The windows of the session.
    std::vector<SwayView> views() const;
    std::optional<SwayView> view(const std::string& title) const;
    std::optional<SwayView> waitForView(const std::string& title,
                                        Duration timeout = DefaultTimeout) const;
    bool waitForViewGone(const std::string& title, Duration timeout = DefaultTimeout) const;
    // Waits until the view has the keyboard.
    bool waitForFocus(const std::string& title, Duration timeout = DefaultTimeout) const;

    // Prepares dir for runs inside the session (hands it to the session's user) and gives the
    // options for one: the session's user, its Wayland display, no DISPLAY.
    LaunchOptions launch(ProgramDir& dir, LaunchOptions options = {}) const;
    // The environment and wrapper of a helper started inside the session (swayidle).
    std::vector<std::string> sessionEnv() const;
    std::vector<std::string> asUser() const;
    // Where a run's extra files can live, readable by the session's user.
    const std::string& shareDir() const { return shareDir_; }

    // Whether the pointer shows no pixel: the X11 back end shows the session's cursor as the X
    // cursor of its output's window.
    bool cursorHidden() const;

    // Ends sway at once, as a crash would.
    void killCompositor();
    // sway's own log, for a failure's message.
    std::string log() const;

private:
    void start();
    bool placeOutputWindows();
    // The Xvfb's mapped top-level windows, in the order of their numbers.
    std::vector<Window> mappedWindows() const;
    std::vector<std::string> outputNames() const;
    std::string userLsanOptions() const;

    Options options_;
    XServer x_;
    std::optional<TempDir> temp_;
    std::string root_;
    std::string runtimeDir_;
    std::string shareDir_;
    std::string waylandDisplay_;
    std::string ipcSocket_;
    pid_t pid_ = -1;
    // The X11 back end's window of each output, X11-1 first.
    std::vector<Window> outputWindows_;
};

} // namespace e2e
