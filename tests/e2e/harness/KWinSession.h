// A KDE Plasma compositor for the end-to-end tests: kwin_wayland on its X11 back end inside an
// Xvfb of the harness, with a session bus of its own and a plain wallpaper, run as an
// unprivileged user. XTest on that Xvfb gives real pointer and keyboard input and the Xvfb's
// root shows what the outputs show; KWin's scripting, reached over the session bus, tells which
// windows it has and where.
#pragma once

#include "CompositorSession.h"
#include "LoginStandIn.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A window of the session as KWin's scripting gives it; focused is KWin's active window, which
// has the keyboard.
struct KWinView : View {
    pid_t pid = 0;
    Geometry rect; // its frame, in the layout's logical coordinates
    bool fullscreen = false;
    int output = 0; // 0-based, in KWin's order
};

class KWinSession : public CompositorSessionOf<KWinView> {
public:
    // The wallpaper's colour, told apart from anything the program paints.
    static constexpr Rgb Background{0x33, 0x66, 0x99};
    // Where Plasma's panel stands on the first output, and whether it shows there.
    Geometry panelArea() const;
    bool panelShows() const;

    // KWin may list a window that asks for full screen before it is full screen.
    static constexpr bool FullScreenWhenListed = false;

    struct Options {
        int outputs = 1; // side by side, the first on the left
        // Scale of every output; KWin's window on the Xvfb is then the output's size in
        // pixels, the layout's size divided by it.
        double scale = 1.0;
        // Plasma's own shell, with its wallpaper and its panel along the bottom, instead of a
        // plain wallpaper.
        bool panel = false;
        // KWin's own lock screen, which unlocks when logind says so: logind stood in for on a
        // system bus of the session's own.
        bool ownLock = false;
    };

    // Why the session cannot run on this machine (its packages are missing), or empty.
    static std::string missing();
    // Why Plasma's panel cannot run here, or empty.
    static std::string missingPanel();

    KWinSession();
    explicit KWinSession(const Options& options);
    ~KWinSession() override;

    // Where output N (1-based) shows on the Xvfb: its size in pixels.
    Geometry outputArea(int output = 1) const override;

    // With Options::ownLock: locks the session as Plasma's shortcut does, or unlocks it as
    // logind would after the user's password; each waits until the locker says so.
    bool lock() const;
    bool unlock() const;

    std::vector<KWinView> views() const override;
    using CompositorSession::cursorHidden;

    std::string log() const override;

private:
    void start();
    bool startBus();
    bool startWallpaper();
    bool startPanel();

    Options options_;
    pid_t busPid_ = -1;
    pid_t systemBusPid_ = -1;
    std::string systemBusAddress_;
    std::unique_ptr<LoginStandIn> login_;
    pid_t wallpaperPid_ = -1;
};

} // namespace e2e
