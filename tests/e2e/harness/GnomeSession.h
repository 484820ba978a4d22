// A GNOME Shell session for the end-to-end tests: gnome-shell nested inside an Xvfb of the
// harness, with session and system buses of its own, run as an unprivileged user. Keys made with
// XTest on that Xvfb reach the shell's clients, and the Xvfb's root shows what the shell shows;
// pointer motion goes through mutter's remote desktop interface instead (RemotePointer), and the
// shell's introspection interface tells which windows it has.
#pragma once

#include "Geometry.h"
#include "ProgramDir.h"
#include "RemotePointer.h"
#include "Wait.h"
#include "XServer.h"
#include "support/TempDir.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A window of the session as the shell's introspection gives it: no position, and its frame's
// size in the layout's pixels.
struct GnomeView {
    std::string title;
    int width = 0;
    int height = 0;
    bool focused = false;
};

class GnomeSession {
public:
    static constexpr uid_t User = 65534;
    static constexpr gid_t Group = 65534;
    static constexpr int OutputWidth = 1024;
    static constexpr int OutputHeight = 768;
    // The shell's top bar, which a full-screen window covers.
    static constexpr int TopBarHeight = 20;

    struct Options {
        // mutter's dummy monitors, side by side with the first on the left, each
        // OutputWidth x OutputHeight pixels.
        int outputs = 1;
        // The monitors' scales; mutter lays them out in pixels, so a window full screen on a
        // monitor of scale 2 is half the monitor's size in the window's own units.
        std::vector<int> scales;
    };

    // Why the session cannot run on this machine (its packages are missing), or empty.
    static std::string missing();

    GnomeSession();
    explicit GnomeSession(const Options& options);
    ~GnomeSession();
    GnomeSession(const GnomeSession&) = delete;
    GnomeSession& operator=(const GnomeSession&) = delete;

    // False when the shell did not come up (the test has failed then).
    bool ok() const { return pid_ > 0 && x_.ok() && pointer_ && pointer_->ok(); }
    XServer& x() { return x_; }
    const XServer& x() const { return x_; }
    // Where output N (1-based) shows on the Xvfb.
    Geometry outputArea(int output = 1) const {
        return {(output - 1) * OutputWidth, 0, OutputWidth, OutputHeight};
    }

    std::vector<GnomeView> views() const;
    std::optional<GnomeView> view(const std::string& title) const;
    std::optional<GnomeView> waitForView(const std::string& title,
                                         Duration timeout = DefaultTimeout) const;
    bool waitForViewGone(const std::string& title, Duration timeout = DefaultTimeout) const;
    // Waits until the view has the keyboard.
    bool waitForFocus(const std::string& title, Duration timeout = DefaultTimeout) const;

    // The pointer as the shell's clients see it. It starts in the middle of the output.
    RemotePointer& pointer() { return *pointer_; }
    // Moves it to the middle of the output, wherever it was.
    bool centrePointer();

    LaunchOptions launch(ProgramDir& dir, LaunchOptions options = {}) const;
    std::vector<std::string> asUser() const;
    // The environment of a helper started inside the session: its bus, runtime directory, home.
    std::vector<std::string> sessionEnv() const { return busEnv(); }

    // Ends the shell at once, as a crash would.
    void killCompositor();
    std::string log() const;

private:
    void start();
    pid_t startShell();
    pid_t startBus(const std::string& socket);
    std::vector<std::string> busEnv() const;
    std::string windowLister() const { return homeDir_ + "/shell-windows"; }
    bool settled();

    Options options_;
    XServer x_;
    std::optional<TempDir> temp_;
    std::string root_;
    std::string runtimeDir_;
    std::string homeDir_;
    std::string busAddress_;
    std::string systemBusAddress_;
    pid_t busPid_ = -1;
    pid_t systemBusPid_ = -1;
    pid_t pid_ = -1;
    std::unique_ptr<RemotePointer> pointer_;
};

} // namespace e2e
