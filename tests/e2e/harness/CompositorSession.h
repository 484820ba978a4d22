// What the Wayland desktop sessions of the harness (sway, KWin, GNOME Shell) have in common: a
// compositor inside an Xvfb of the harness, run as an unprivileged user with a runtime directory
// and a home of its own, the program's runs inside it, the windows it lists, and its end.
#pragma once

#include "Geometry.h"
#include "ProgramDir.h"
#include "Wait.h"
#include "XServer.h"
#include "support/TempDir.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A window of the session, as far as every compositor tells it.
struct View {
    std::string title;
    int width = 0; // its frame's size, in the layout's logical coordinates
    int height = 0;
    bool focused = false; // it has the keyboard
};

class CompositorSession {
public:
    // nobody: the compositor and the program run as a user that owns nothing of the test's.
    static constexpr uid_t User = 65534;
    static constexpr gid_t Group = 65534;
    // The size of each output in the layout.
    static constexpr int OutputWidth = 1024;
    static constexpr int OutputHeight = 768;

    // Why the session cannot run on this machine, or empty.
    static std::string missing() { return {}; }

    virtual ~CompositorSession() = default;
    CompositorSession(const CompositorSession&) = delete;
    CompositorSession& operator=(const CompositorSession&) = delete;

    // False when the compositor did not come up (the test has failed then).
    virtual bool ok() const { return pid_ > 0 && x_.ok(); }
    // The Xvfb under it: keys, and screenshots of what the outputs show.
    XServer& x() { return x_; }
    const XServer& x() const { return x_; }
    const std::string& runtimeDir() const { return runtimeDir_; }
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    // Where output N (1-based) shows on the Xvfb.
    virtual Geometry outputArea(int output = 1) const {
        return {(output - 1) * OutputWidth, 0, OutputWidth, OutputHeight};
    }

    // The wrapper that runs a command as the session's user.
    std::vector<std::string> asUser() const;
    // Prepares dir for runs inside the session (hands it to the session's user) and gives the
    // options for one: the session's user, its Wayland display and bus, no DISPLAY.
    LaunchOptions launch(ProgramDir& dir, LaunchOptions options = {}) const;
    // The environment of a helper started inside the session (swayidle).
    virtual std::vector<std::string> sessionEnv() const;

    // Ends the compositor at once, as a crash would.
    void killCompositor();
    // The compositor's own log, for a failure's message.
    virtual std::string log() const = 0;

protected:
    explicit CompositorSession(const XServer::Options& screen) : x_(screen) {}

    // Makes the session's directories: the root stays the test's, the runtime directory and
    // the home are handed to the session's user. False (and the test failed) when that fails.
    bool layOut(const std::string& prefix);
    // The test's environment without what would lead a process to the test's own display or
    // session, with the session's runtime directory, home and bus, plus extra.
    std::vector<std::string> userEnvironment(const std::vector<std::string>& extra = {}) const;
    // asUser() inside a PID namespace of its own, whose first process, a root shell, dies with
    // unshare and takes along everything the session started (the bus starts some on demand):
    // a change of user would clear a death signal. With prepare, in a mount namespace of its
    // own as well, where that shell runs prepare first. The command comes after as arguments,
    // so that its words are never parsed again.
    std::vector<std::string> asUserInNamespaces(const std::string& prepare = {}) const;
    // A session bus at a known socket, started through prefix with env; its pid once the
    // socket is there, or -1.
    pid_t startBus(const std::string& socket, const std::vector<std::string>& prefix,
                   const std::vector<std::string>& env) const;
    // Waits until up() holds while pid runs; ended tells whether it ended meanwhile.
    static bool waitUntilUp(pid_t pid, const std::function<bool()>& up, Duration timeout,
                            Duration interval, bool& ended);
    // Whether the compositor's Wayland socket is there.
    bool socketUp() const;
    // For a compositor that did not come up: stops it unless it has ended by itself, and with
    // report fails the test with its name, its log and more (its helpers' logs).
    void didNotComeUp(const std::string& name, pid_t pid, bool ended, bool report = true,
                      const std::string& more = {});
    // An X11 back end opens every output's window at the Xvfb's top-left corner: once there is
    // a window for each of the outputs, lays them side by side where outputArea has the
    // outputs, and keeps them in outputWindows_. False while they are not all there.
    bool placeOutputWindows(int outputs);
    // The Xvfb's mapped top-level windows, in the order of their numbers: the X11 back ends
    // make their outputs' windows in the outputs' order.
    std::vector<unsigned long> mappedWindows() const;
    // Whether the pointer shows no pixel, where an X11 back end shows the session's cursor as
    // the X cursor of its output's window.
    bool cursorHidden() const;
    // The LeakSanitizer options for runs as the session's user, or empty.
    std::string userLsanOptions() const;
    // Calls a method without arguments of the desktop's screen saver interface on the session's
    // bus (service, path and interface alike), as the session's user; false when it fails.
    bool callScreenSaver(const std::string& service, const std::string& path,
                         const std::string& method) const;
    // Waits until the interface's GetActive says active.
    bool waitForScreenSaver(const std::string& service, const std::string& path, bool active) const;

    XServer x_;
    std::optional<TempDir> temp_;
    std::string root_;
    std::string runtimeDir_;
    std::string homeDir_;
    std::string waylandDisplay_;
    std::string busAddress_; // empty where the session has no bus of its own
    pid_t pid_ = -1;
    // The X11 back end's window of each output, the first output's first.
    std::vector<unsigned long> outputWindows_;
};

// The window queries of a session whose compositor lists its windows as ViewT, which holds at
// least what View does.
template <class ViewT> class CompositorSessionOf : public CompositorSession {
public:
    using ViewType = ViewT;

    virtual std::vector<ViewT> views() const = 0;

    std::optional<ViewT> view(const std::string& title) const {
        for (const ViewT& view : views()) {
            if (view.title == title) {
                return view;
            }
        }
        return std::nullopt;
    }

    std::optional<ViewT> waitForView(const std::string& title,
                                     Duration timeout = DefaultTimeout) const {
        std::optional<ViewT> found;
        waitUntil([&] { return (found = view(title)).has_value(); }, timeout, poll_);
        return found;
    }

    bool waitForViewGone(const std::string& title, Duration timeout = DefaultTimeout) const {
        return waitUntil([&] { return !view(title).has_value(); }, timeout, poll_);
    }

    // Waits until the view has the keyboard.
    bool waitForFocus(const std::string& title, Duration timeout = DefaultTimeout) const {
        return waitUntil(
            [&] {
                std::optional<ViewT> found = view(title);
                return found && found->focused;
            },
            timeout, poll_);
    }

protected:
    // poll: how often to ask, as often as the compositor's listing allows.
    CompositorSessionOf(const XServer::Options& screen, Duration poll)
        : CompositorSession(screen), poll_(poll) {}

private:
    Duration poll_;
};

} // namespace e2e
