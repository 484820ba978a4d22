// A GNOME Shell session for the end-to-end tests: gnome-shell nested inside an Xvfb of the
// harness, with session and system buses of its own, run as an unprivileged user. Keys made with
// XTest on that Xvfb reach the shell's clients, and the Xvfb's root shows what the shell shows;
// pointer motion goes through mutter's remote desktop interface instead (RemotePointer), and the
// shell's introspection interface tells which windows it has.
#pragma once

#include "CompositorSession.h"
#include "LoginStandIn.h"
#include "RemotePointer.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A window of the session as the shell's introspection gives it: no position, and its frame's
// size in the layout's pixels.
using GnomeView = View;

class GnomeSession : public CompositorSessionOf<GnomeView> {
public:
    // The shell's top bar, which a full-screen window covers.
    static constexpr int TopBarHeight = 20;

    struct Options {
        // mutter's dummy monitors, side by side with the first on the left, each
        // OutputWidth x OutputHeight pixels.
        int outputs = 1;
        // The monitors' scales; mutter lays them out in pixels, so a window full screen on a
        // monitor of scale 2 is half the monitor's size in the window's own units.
        std::vector<int> scales;
        // The shell's own lock screen and blank (its shield), which it has only where logind
        // and a display manager answer: both stood in for on the session's system bus.
        bool ownLock = false;
    };

    // Why the session cannot run on this machine (its packages are missing), or empty.
    static std::string missing();

    GnomeSession();
    explicit GnomeSession(const Options& options);
    ~GnomeSession() override;

    // False when the shell did not come up (the test has failed then).
    bool ok() const override { return CompositorSession::ok() && pointer_ && pointer_->ok(); }

    std::vector<GnomeView> views() const override;

    // The pointer as the shell's clients see it. It starts in the middle of the output.
    RemotePointer& pointer() { return *pointer_; }
    // Moves it to the middle of the output, wherever it was.
    bool centrePointer();

    // With Options::ownLock: locks the session as the shell's own shortcut does, or unlocks it
    // as logind would after the user's password; each waits until the shield says so.
    bool lock() const;
    bool unlock() const;

    // The environment of a helper started inside the session: its buses, runtime directory,
    // home.
    std::vector<std::string> sessionEnv() const override { return busEnv(); }

    std::string log() const override;

private:
    void start();
    pid_t startShell();
    std::vector<std::string> busEnv() const;
    std::string windowLister() const { return homeDir_ + "/shell-windows"; }
    bool settled();

    Options options_;
    std::string systemBusAddress_;
    pid_t busPid_ = -1;
    pid_t systemBusPid_ = -1;
    std::unique_ptr<RemotePointer> pointer_;
    std::unique_ptr<LoginStandIn> login_;
};

} // namespace e2e
