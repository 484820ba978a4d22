#include "SwaySession.h"

#include "Process.h"
#include "support/FileText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// After GoogleTest, whose headers the X macros would break.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace e2e {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// The test process's environment without what would lead a helper to the test's own display or
// session, plus extra.
std::vector<std::string> cleanEnvironment(const std::vector<std::string>& extra) {
    static const char* const dropped[] = {"DISPLAY=",
                                          "WAYLAND_DISPLAY=",
                                          "SWAYSOCK=",
                                          "XDG_RUNTIME_DIR=",
                                          "HOME=",
                                          "XDG_CONFIG_HOME=",
                                          "SESSION_MANAGER=",
                                          "QT_QPA_PLATFORM=",
                                          "XDG_SESSION_TYPE=",
                                          "LSAN_OPTIONS="};
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool keep = std::none_of(std::begin(dropped), std::end(dropped), [&](const char* prefix) {
            return std::strncmp(*entry, prefix, std::strlen(prefix)) == 0;
        });
        if (keep) {
            env.emplace_back(*entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::string configText(const SwaySession::Options& options) {
    auto hex = [](Rgb colour) {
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
    view.title = name.is_string() ? name.get<std::string>() : "";
    view.pid = node.value("pid", 0);
    const nlohmann::json& rect = node["rect"];
    view.rect = {rect.value("x", 0), rect.value("y", 0), rect.value("width", 0),
                 rect.value("height", 0)};
    view.fullscreen = node.value("fullscreen_mode", 0) != 0;
    view.floating = node.value("type", "") == "floating_con";
    view.focused = node.value("focused", false);
    view.output = output;
    return view;
}

void collectViews(const nlohmann::json& node, std::string output, std::vector<SwayView>& views) {
    if (node.value("type", "") == "output") {
        output = node.value("name", "");
    }
    if (std::optional<SwayView> view = toView(node, output)) {
        views.push_back(*view);
    }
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

SwaySession::SwaySession(const Options& options)
    : options_(options), x_({OutputWidth * (options.outputs + options.room), OutputHeight, false}) {
    if (x_.ok()) {
        start();
    }
}

SwaySession::~SwaySession() {
    stopHelper(pid_, 2000ms);
}

void SwaySession::start() {
    try {
        temp_.emplace("kelvaro-sway-");
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return;
    }
    root_ = temp_->path();
    runtimeDir_ = root_ + "/run";
    shareDir_ = root_ + "/share";
    // The root stays the test's; what the session's user needs is handed to it.
    chmod(root_.c_str(), 0755);
    if (mkdir(runtimeDir_.c_str(), 0700) != 0 || mkdir(shareDir_.c_str(), 0755) != 0 ||
        chown(runtimeDir_.c_str(), User, Group) != 0 ||
        chown(shareDir_.c_str(), User, Group) != 0) {
        ADD_FAILURE() << "cannot lay out " << root_ << ": " << std::strerror(errno);
        return;
    }
    {
        std::ofstream config(root_ + "/config");
        config << configText(options_);
    }
    std::vector<std::string> argv = asUser();
    argv.insert(argv.end(), {"sway", "--config", root_ + "/config"});
    pid_t pid = startHelper(
        argv,
        cleanEnvironment({"DISPLAY=" + x_.displayName(), "XDG_RUNTIME_DIR=" + runtimeDir_,
                          "HOME=" + shareDir_, "WLR_BACKENDS=x11", "WLR_RENDERER=pixman",
                          "WLR_X11_OUTPUTS=" + std::to_string(options_.outputs)}),
        {}, root_ + "/sway.log");

    // sway is up once it answers on its socket with every output, and the outputs show.
    bool ended = false;
    bool up = waitUntil(
        [&] {
            if (waitpid(pid, nullptr, WNOHANG) != 0) {
                ended = true;
                return true;
            }
            std::error_code ignored;
            for (const fs::directory_entry& entry : fs::directory_iterator(runtimeDir_, ignored)) {
                std::string name = entry.path().filename().string();
                if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) {
                    waylandDisplay_ = name;
                } else if (name.rfind("sway-ipc.", 0) == 0) {
                    ipcSocket_ = entry.path().string();
                }
            }
            if (waylandDisplay_.empty() || ipcSocket_.empty() || !placeOutputWindows()) {
                return false;
            }
            std::optional<std::string> outputs = swaymsg({"-t", "get_outputs", "--raw"});
            if (!outputs || nlohmann::json::parse(*outputs, nullptr, false).size() !=
                                static_cast<std::size_t>(options_.outputs)) {
                return false;
            }
            const Screenshot shot = x_.screenshot();
            for (int i = 1; i <= options_.outputs; ++i) {
                if (shot.count(outputArea(i), Background) == 0) {
                    return false;
                }
            }
            return true;
        },
        20s, 20ms);
    if (!up || ended) {
        ADD_FAILURE() << "sway did not come up: " << readFileText(root_ + "/sway.log").value_or("");
        if (!ended) {
            stopHelper(pid, 1000ms);
        }
        return;
    }
    pid_ = pid;
}

// The X11 back end opens every output's window at the Xvfb's top-left corner; they are laid
// side by side here, as the session's layout has them.
bool SwaySession::placeOutputWindows() {
    // The back end makes them in the order of their names, and the windows' numbers grow.
    std::vector<Window> windows = mappedWindows();
    if (windows.size() != static_cast<std::size_t>(options_.outputs)) {
        return false;
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        XMoveWindow(x_.display(), windows[i], static_cast<int>(i) * OutputWidth, 0);
    }
    x_.sync();
    outputWindows_ = windows;
    return true;
}

std::vector<Window> SwaySession::mappedWindows() const {
    Display* display = x_.display();
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display, x_.root(), &rootReturn, &parent, &children, &count) == 0) {
        return windows;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (x_.isMapped(children[i])) {
            windows.push_back(children[i]);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    std::sort(windows.begin(), windows.end());
    return windows;
}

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
    std::optional<Window> window;
    const bool opened = waitUntil([&] {
        for (Window candidate : mappedWindows()) {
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

Geometry SwaySession::outputArea(int output) const {
    return {(output - 1) * OutputWidth, 0, OutputWidth, OutputHeight};
}

std::vector<std::string> SwaySession::asUser() const {
    return {"setpriv", "--reuid=" + std::to_string(User), "--regid=" + std::to_string(Group),
            "--clear-groups"};
}

std::optional<std::string> SwaySession::swaymsg(const std::vector<std::string>& words) const {
    std::vector<std::string> argv{"swaymsg", "--socket", ipcSocket_};
    argv.insert(argv.end(), words.begin(), words.end());
    static int calls = 0;
    std::string out = root_ + "/swaymsg-" + std::to_string(++calls) + ".out";
    pid_t pid = startHelper(argv, cleanEnvironment({}), out, {});
    int status = 0;
    bool succeeded =
        pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string text = readFileText(out).value_or("");
    std::remove(out.c_str());
    if (!succeeded) {
        return std::nullopt;
    }
    return text;
}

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

std::optional<SwayView> SwaySession::view(const std::string& title) const {
    for (const SwayView& view : views()) {
        if (view.title == title) {
            return view;
        }
    }
    return std::nullopt;
}

std::optional<SwayView> SwaySession::waitForView(const std::string& title, Duration timeout) const {
    std::optional<SwayView> found;
    waitUntil([&] { return (found = view(title)).has_value(); }, timeout, 20ms);
    return found;
}

bool SwaySession::waitForViewGone(const std::string& title, Duration timeout) const {
    return waitUntil([&] { return !view(title).has_value(); }, timeout, 20ms);
}

bool SwaySession::waitForFocus(const std::string& title, Duration timeout) const {
    return waitUntil(
        [&] {
            std::optional<SwayView> found = view(title);
            return found && found->focused;
        },
        timeout, 20ms);
}

// LeakSanitizer stops the run when it cannot read its suppressions, and the test's copy may lie
// where the session's user cannot read it; so the runs get a copy of their own.
std::string SwaySession::userLsanOptions() const {
    std::optional<std::string> options = environment("LSAN_OPTIONS");
    if (!options) {
        return {};
    }
    std::string text = *options;
    const std::string key = "suppressions=";
    std::size_t at = text.find(key);
    if (at != std::string::npos) {
        std::size_t end = text.find(':', at);
        std::string path = text.substr(
            at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
        std::string copy = shareDir_ + "/lsan.supp";
        std::error_code error;
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error);
        chmod(copy.c_str(), 0644);
        text.replace(at + key.size(), path.size(), copy);
    }
    // Mesa's driver frames in a leak's stack, which its suppression matches, show only when
    // the stack is unwound the slow way.
    return text + ":fast_unwind_on_malloc=0";
}

std::vector<std::string> SwaySession::sessionEnv() const {
    std::vector<std::string> extra{"XDG_RUNTIME_DIR=" + runtimeDir_,
                                   "WAYLAND_DISPLAY=" + waylandDisplay_, "SWAYSOCK=" + ipcSocket_,
                                   "XDG_SESSION_TYPE=wayland", "HOME=" + shareDir_};
    if (std::string lsan = userLsanOptions(); !lsan.empty()) {
        extra.push_back("LSAN_OPTIONS=" + lsan);
    }
    return cleanEnvironment(extra);
}

LaunchOptions SwaySession::launch(ProgramDir& dir, LaunchOptions options) const {
    dir.giveTo(User, Group);
    options.wrapper = asUser();
    options.runtimeDir = runtimeDir_;
    auto set = [&](const std::string& name, std::optional<std::string> value) {
        if (options.env.find(name) == options.env.end()) {
            options.env[name] = std::move(value);
        }
    };
    set("DISPLAY", std::nullopt);
    set("QT_QPA_PLATFORM", std::nullopt);
    set("WAYLAND_DISPLAY", waylandDisplay_);
    set("XDG_SESSION_TYPE", "wayland");
    if (std::string lsan = userLsanOptions(); !lsan.empty()) {
        set("LSAN_OPTIONS", lsan);
    }
    return options;
}

bool SwaySession::cursorHidden() const {
    XFixesCursorImage* image = XFixesGetCursorImage(x_.display());
    if (image == nullptr) {
        ADD_FAILURE() << "cannot read the cursor";
        return false;
    }
    bool hidden = true;
    for (int i = 0; i < image->width * image->height; ++i) {
        hidden = hidden && (image->pixels[i] >> 24) == 0;
    }
    XFree(image);
    return hidden;
}

void SwaySession::killCompositor() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string SwaySession::log() const {
    return readFileText(root_ + "/sway.log").value_or("");
}

} // namespace e2e
