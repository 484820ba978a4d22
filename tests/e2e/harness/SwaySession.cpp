/*
 * Runs sway as a client of the harness's Xvfb. Questions and commands go to it through swaymsg, a
 * child process for each call, while output windows are moved and closed directly through Xlib.
 * start writes the config, launches sway and polls until its sockets, output windows, output list
 * and painted background are there; that poll also finds ipcSocket_, without which swaymsg reaches
 * nothing. outputWindows_ ties an output's number to its X window for createOutput and
 * unplugOutput, and views flattens sway's JSON tree into a list.
 */
#include "SwaySession.h"

#include "Process.h"
#include "SessionEnvironment.h"
#include "support/FileText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// After GoogleTest, whose headers the X macros would break.
#include <X11/Xlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace e2e {

namespace {

std::string configText(const SwaySession::Options& options) {
    auto hex = [](Rgb colour) {
        // Seven characters, such as #336699, and the closing zero.
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
        return std::string(text);
    };
    std::string text = "xwayland disable\n"
                       "default_border none\n"
                       "default_floating_border none\n"
                       "focus_on_window_activation focus\n"
                       "output * bg " +
                       hex(SwaySession::Background) + " solid_color\n";
    // The outputs side by side, as their windows lie on the Xvfb.
    for (int i = 0; i < options.outputs; ++i) {
        // Output names count from 1 while i counts from 0: i = 1 writes X11-2 at x = OutputWidth,
        // directly right of X11-1.
        text += "output X11-" + std::to_string(i + 1) + " position " +
                std::to_string(i * SwaySession::OutputWidth) + " 0\n";
    }
    if (options.bar) {
        text += "bar {\n    position top\n    height 24\n    colors {\n        background " +
                hex(SwaySession::BarColour) + "\n    }\n}\n";
    }
    return text;
}

// Reads what a sway tree node says about a window; nullopt for other nodes.
std::optional<SwayView> toView(const nlohmann::json& node, const std::string& output) {
    if (!node.contains("pid") || node.value("type", "") == "workspace") {
        return std::nullopt;
    }
    SwayView view;
    const nlohmann::json& name = node["name"];
    // A window without a title can have null here, on which get would throw; it becomes an empty
    // title.
    view.title = name.is_string() ? name.get<std::string>() : "";
    view.pid = node.value("pid", 0);
    const nlohmann::json& rect = node["rect"];
    view.rect = {rect.value("x", 0), rect.value("y", 0), rect.value("width", 0),
                 rect.value("height", 0)};
    view.fullscreen = node.value("fullscreen_mode", 0) != 0;
    view.floating = node.value("type", "") == "floating_con";
    view.width = view.rect.width;
    view.height = view.rect.height;
    view.focused = node.value("focused", false);
    view.output = output;
    return view;
}

// Walks the tree depth first. output is passed by value, so the name taken at an output node
// reaches everything below it but not the output's siblings.
void collectViews(const nlohmann::json& node, std::string output, std::vector<SwayView>& views) {
    if (node.value("type", "") == "output") {
        output = node.value("name", "");
    }
    if (std::optional<SwayView> view = toView(node, output)) {
        views.push_back(*view);
    }
    // sway keeps floating windows in a list of their own, so following "nodes" alone would miss
    // them.
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (node.contains(children)) {
            for (const nlohmann::json& child : node[children]) {
                collectViews(child, output, views);
            }
        }
    }
}

} // namespace

SwaySession::SwaySession() : SwaySession(Options{}) {}

// The Xvfb's width is fixed here, so outputs added later need their space now: two outputs with
// room for one make it three outputs wide.
SwaySession::SwaySession(const Options& options)
    : CompositorSessionOf({OutputWidth * (options.outputs + options.room), OutputHeight, false},
                          20ms),
      options_(options) {
    if (x_.ok()) {
        start();
    }
}

SwaySession::~SwaySession() {
    stopHelper(pid_, 2000ms);
}

void SwaySession::start() {
    if (!layOut("kelvaro-sway-")) {
        return;
    }
    {
        std::ofstream config(root_ + "/config");
        config << configText(options_);
    }
    // The X11 back end asks for the atom of the window manager's close request only if it
    // exists, which on a bare Xvfb it does not yet: made here, so that unplugOutput can close an
    // output's window as a window manager would.
    XInternAtom(x_.display(), "WM_DELETE_WINDOW", False);
    x_.sync();
    std::vector<std::string> argv = asUser();
    argv.insert(argv.end(), {"sway", "--config", root_ + "/config"});
    pid_t pid = startHelper(
        argv,
        userEnvironment({"DISPLAY=" + x_.displayName(), "WLR_BACKENDS=x11", "WLR_RENDERER=pixman",
                         "WLR_X11_OUTPUTS=" + std::to_string(options_.outputs)}),
        {}, root_ + "/sway.log");

    // sway is up once it answers on its socket with every output, and the outputs show.
    bool ended = false;
    bool up = waitUntilUp(
        pid,
        [&] {
            std::error_code ignored;
            for (const fs::directory_entry& entry : fs::directory_iterator(runtimeDir_, ignored)) {
                std::string name = entry.path().filename().string();
                // The dot tells the socket from the lock file beside it: wayland-1 is taken,
                // wayland-1.lock is not.
                if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) {
                    waylandDisplay_ = name;
                } else if (name.rfind("sway-ipc.", 0) == 0) {
                    ipcSocket_ = entry.path().string();
                }
            }
            // Both names are kept in members, so a later poll builds on what an earlier one found.
            // The swaymsg call below needs ipcSocket_, so it must come after this check.
            if (waylandDisplay_.empty() || ipcSocket_.empty() ||
                !placeOutputWindows(options_.outputs)) {
                return false;
            }
            std::optional<std::string> outputs = swaymsg({"-t", "get_outputs", "--raw"});
            if (!outputs || nlohmann::json::parse(*outputs, nullptr, false).size() !=
                                static_cast<std::size_t>(options_.outputs)) {
                return false;
            }
            const Screenshot shot = x_.screenshot();
            for (int i = 1; i <= options_.outputs; ++i) {
                // sway can list an output before it has painted it. One pixel of the background in
                // each output's area is enough.
                if (shot.count(outputArea(i), Background) == 0) {
                    return false;
                }
            }
            return true;
        },
        20s, 20ms, ended);
    if (!up) {
        didNotComeUp("sway", pid, ended);
        return;
    }
    // Set only now: until the session is up the process is known by the local pid, which a failed
    // start hands to didNotComeUp.
    pid_ = pid;
}

// Gives no names when swaymsg fails or its text is not JSON: the parser is told not to throw, and
// what it gives then is no array.
std::vector<std::string> SwaySession::outputNames() const {
    std::vector<std::string> names;
    std::optional<std::string> outputs = swaymsg({"-t", "get_outputs", "--raw"});
    nlohmann::json list = nlohmann::json::parse(outputs.value_or("[]"), nullptr, false);
    if (list.is_array()) {
        for (const nlohmann::json& output : list) {
            names.push_back(output.value("name", ""));
        }
    }
    return names;
}

int SwaySession::createOutput() {
    const std::size_t before = outputNames().size();
    if (!swaymsg({"create_output"})) {
        return 0;
    }
    // The new output's window opens at the Xvfb's top-left corner, over the first output's.
    const int output = static_cast<int>(before) + 1;
    std::optional<unsigned long> window;
    const bool opened = waitUntil([&] {
        for (unsigned long candidate : mappedWindows()) {
            // The new window is recognised as the mapped one that outputWindows_ does not hold
            // yet, so that list must be complete before the command is sent.
            if (std::find(outputWindows_.begin(), outputWindows_.end(), candidate) ==
                outputWindows_.end()) {
                window = candidate;
            }
        }
        return window.has_value();
    });
    if (!opened) {
        return 0;
    }
    // Appended at the end because unplugOutput looks for output N at index N - 1.
    outputWindows_.push_back(*window);
    XMoveWindow(x_.display(), *window, (output - 1) * OutputWidth, 0);
    x_.sync();
    const std::string name = "X11-" + std::to_string(output);
    const bool up = waitUntil([&] {
        const std::vector<std::string> names = outputNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    });
    return up ? output : 0;
}

bool SwaySession::unplugOutput(int output) {
    // Numbers start at 1: with two windows known, 1 and 2 pass, 0 and 3 are refused.
    if (output < 1 || static_cast<std::size_t>(output) > outputWindows_.size()) {
        return false;
    }
    // What a window manager sends to close a window that takes part in WM_DELETE_WINDOW, which
    // the X11 back end takes for the output's going.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = outputWindows_[static_cast<std::size_t>(output - 1)];
    close.xclient.message_type = XInternAtom(x_.display(), "WM_PROTOCOLS", False);
    // Format 32 makes Xlib read the data as longs: the protocol's atom first, then a time.
    close.xclient.format = 32;
    close.xclient.data.l[0] =
        static_cast<long>(XInternAtom(x_.display(), "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, here sway, whatever events it has selected.
    XSendEvent(x_.display(), close.xclient.window, False, NoEventMask, &close);
    x_.sync();
    const std::string name = "X11-" + std::to_string(output);
    // The event is only a request, so success is judged by sway's own list, no longer naming the
    // output.
    return waitUntil([&] {
        const std::vector<std::string> names = outputNames();
        return std::find(names.begin(), names.end(), name) == names.end();
    });
}

std::optional<std::string> SwaySession::swaymsg(const std::vector<std::string>& words) const {
    std::vector<std::string> argv{"swaymsg", "--socket", ipcSocket_};
    argv.insert(argv.end(), words.begin(), words.end());
    // Numbers the output files (swaymsg-1.out, swaymsg-2.out) so that no call reads another's
    // text. The count is shared by all sessions of the test process.
    static int calls = 0;
    std::string text;
    if (!runCapturing(argv, sessionBaseEnvironment({}),
                      root_ + "/swaymsg-" + std::to_string(++calls) + ".out", text)) {
        return std::nullopt;
    }
    return text;
}

// An empty list can mean that there are no windows, but also that swaymsg failed or its answer
// could not be parsed; callers cannot tell these apart.
std::vector<SwayView> SwaySession::views() const {
    std::vector<SwayView> found;
    std::optional<std::string> tree = swaymsg({"-t", "get_tree", "--raw"});
    if (!tree) {
        return found;
    }
    nlohmann::json root = nlohmann::json::parse(*tree, nullptr, false);
    if (!root.is_discarded()) {
        collectViews(root, "", found);
    }
    return found;
}

std::vector<std::string> SwaySession::sessionEnv() const {
    std::vector<std::string> env = CompositorSession::sessionEnv();
    env.push_back("SWAYSOCK=" + ipcSocket_);
    return env;
}

// Reads the file that start gave sway for its standard error; empty when it cannot be read.
std::string SwaySession::log() const {
    return readFileText(root_ + "/sway.log").value_or("");
}

} // namespace e2e
