// A Wayland session for the end-to-end tests: sway on its X11 back end inside an Xvfb of the
// harness, so that the program runs as a native Wayland client while XTest on that Xvfb gives
// real pointer and keyboard input and the Xvfb's root shows what the outputs show. sway refuses
// to run as root, so it and the program run as an unprivileged user.
#pragma once

#include "CompositorSession.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A window of the session as sway's tree gives it.
struct SwayView : View {
    pid_t pid = 0;
    Geometry rect; // in the layout's logical coordinates
    bool fullscreen = false;
    bool floating = false;
    std::string output; // the output it lies on
};

// Each output is the X11 back end's window on the Xvfb, OutputWidth x OutputHeight.
class SwaySession : public CompositorSessionOf<SwayView> {
public:
    // The desktop's colours, told apart from anything the program paints.
    static constexpr Rgb Background{0x33, 0x66, 0x99};
    static constexpr Rgb BarColour{0xff, 0x00, 0xff};

    // sway lists a window that asks for full screen as full screen from the first.
    static constexpr bool FullScreenWhenListed = true;

    struct Options {
        int outputs = 1; // side by side, X11-1 on the left
        bool bar = true; // a panel along the top of each output
        int room = 0;    // outputs that createOutput can add on the right
    };

    SwaySession();
    explicit SwaySession(const Options& options);
    ~SwaySession() override;

    pid_t pid() const { return pid_; }

    // Plugs in another output, on the right of the others, and gives its number (N of X11-N);
    // 0 when it did not come. Needs room for it. Its window opens over the first output's
    // before it is moved to its place, so a pointer left there would land on the new output.
    int createOutput();

    // Unplugs output N (of X11-N) the one way the X11 back end lets one go: its window is closed
    // (swaymsg can neither disable nor unplug an output there). False when sway still lists it.
    bool unplugOutput(int output);

    // Runs swaymsg with the words; its standard output, or nullopt when it fails.
    std::optional<std::string> swaymsg(const std::vector<std::string>& words) const;
    // The windows of the session.
    std::vector<SwayView> views() const override;

    // With the sway socket too, for swaymsg.
    std::vector<std::string> sessionEnv() const override;
    // Where a run's extra files can live, readable by the session's user.
    const std::string& shareDir() const { return homeDir_; }
    using CompositorSession::cursorHidden;

    std::string log() const override;

private:
    void start();
    std::vector<std::string> outputNames() const;

    Options options_;
    std::string ipcSocket_;
};

} // namespace e2e
