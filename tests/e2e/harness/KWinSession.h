// A KDE Plasma compositor for the end-to-end tests: kwin_wayland on its X11 back end inside an
// Xvfb of the harness, with a session bus of its own and a plain wallpaper, run as an
// unprivileged user. XTest on that Xvfb gives real pointer and keyboard input and the Xvfb's
// root shows what the outputs show; KWin's scripting, reached over the session bus, tells which
// windows it has and where.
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

// A window of the session as KWin's scripting gives it.
struct KWinView {
    std::string title;
    pid_t pid = 0;
    Geometry rect; // its frame, in the layout's logical coordinates
    bool fullscreen = false;
    bool active = false;
    int output = 0; // 0-based, in KWin's order
};

class KWinSession {
public:
    static constexpr uid_t User = 65534;
    static constexpr gid_t Group = 65534;
    static constexpr int OutputWidth = 1024;
    static constexpr int OutputHeight = 768;
    // The wallpaper's colour, told apart from anything the program paints.
    static constexpr Rgb Background{0x33, 0x66, 0x99};
    // Where Plasma's panel stands on the first output, and whether it shows there.
    Geometry panelArea() const;
    bool panelShows() const;

    struct Options {
        int outputs = 1; // side by side, the first on the left
        // Scale of every output; KWin's window on the Xvfb is then the output's size in
        // pixels, the layout's size divided by it.
        double scale = 1.0;
        // Plasma's own shell, with its wallpaper and its panel along the bottom, instead of a
        // plain wallpaper.
        bool panel = false;
    };

    // Why the session cannot run on this machine (its packages are missing), or empty.
    static std::string missing();
    // Why Plasma's panel cannot run here, or empty.
    static std::string missingPanel();

    KWinSession();
    explicit KWinSession(const Options& options);
    ~KWinSession();
    KWinSession(const KWinSession&) = delete;
    KWinSession& operator=(const KWinSession&) = delete;

    // False when KWin did not come up (the test has failed then).
    bool ok() const { return pid_ > 0 && x_.ok(); }
    XServer& x() { return x_; }
    const XServer& x() const { return x_; }
    const std::string& runtimeDir() const { return runtimeDir_; }
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    // Where output N (1-based) shows on the Xvfb.
    Geometry outputArea(int output = 1) const;

    std::vector<KWinView> views() const;
    std::optional<KWinView> view(const std::string& title) const;
    std::optional<KWinView> waitForView(const std::string& title,
                                        Duration timeout = DefaultTimeout) const;
    bool waitForViewGone(const std::string& title, Duration timeout = DefaultTimeout) const;
    // Waits until the view is KWin's active window, which has the keyboard.
    bool waitForFocus(const std::string& title, Duration timeout = DefaultTimeout) const;

    // Prepares dir for runs inside the session and gives the options for one: the session's
    // user, its Wayland display and bus, no DISPLAY.
    LaunchOptions launch(ProgramDir& dir, LaunchOptions options = {}) const;
    // The environment and wrapper of a helper started inside the session (swayidle).
    std::vector<std::string> sessionEnv() const;
    std::vector<std::string> asUser() const;

    // Whether the pointer shows no pixel: the X11 back end shows the session's cursor as the X
    // cursor of its output's window.
    bool cursorHidden() const;

    // Ends KWin at once, as a crash would.
    void killCompositor();
    std::string log() const;

private:
    void start();
    bool startBus();
    bool placeOutputWindows();
    bool startWallpaper();
    bool startPanel();
    std::vector<std::string> busEnv() const;

    Options options_;
    XServer x_;
    std::optional<TempDir> temp_;
    std::string root_;
    std::string runtimeDir_;
    std::string shareDir_;
    std::string waylandDisplay_ = "kelvaro-kwin";
    std::string busAddress_;
    pid_t busPid_ = -1;
    pid_t pid_ = -1;
    pid_t wallpaperPid_ = -1;
};

} // namespace e2e
