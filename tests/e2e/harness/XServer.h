// An X server of the test's own: an Xvfb (or an Xorg with several monitors), optionally with
// openbox on it, and a connection to it for looking and for sending input. Plain Xlib, so that
// nothing of the program's own toolkit takes part in watching it. Everything it starts ends
// with it.
#pragma once

#include "Screenshot.h"
#include "WindowList.h"
#include "XInput.h"
#include "support/TempDir.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// The server's input and its windows are the faces a test uses most, so they are the server's
// own methods.
class XServer : public XInput, public WindowList {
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
    int width() const { return options_.width; }
    int height() const { return options_.height; }
    bool hasWindowManager() const { return wmPid_ > 0; }

    // Runs a command (an X client such as xrandr) on this server and waits for it; true when it
    // ended with exit code 0.
    bool run(const std::vector<std::string>& argv) const;

    // The whole screen as it shows now.
    Screenshot screenshot() const;

private:
    void startServer();
    void startWindowManager();
    bool windowManagerRunning() const;
    bool windowManagerManages() const;

    Options options_;
    std::optional<TempDir> temp_;
    std::string logDir_;
    pid_t serverPid_ = -1;
    pid_t wmPid_ = -1;
    std::string displayName_;
    _XDisplay* display_ = nullptr;
};

} // namespace e2e
