#include "KWinSession.h"

#include "Process.h"
#include "SessionEnvironment.h"
#include "support/FileText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

namespace {

constexpr const char* Compositor = "/usr/bin/kwin_wayland";
constexpr const char* Wallpaper = "/usr/bin/swaybg";
constexpr const char* Panel = "/usr/bin/plasmashell";
// Plasma's default panel along the bottom of the first output, less its top edge.
constexpr int PanelHeight = 30;

// Lists the windows with what a test asks of them, as one JSON line after the marker. KWin
// 5.27 cannot hand a window's output object to a script, only its screen number.
const char* const QueryScript = R"(var views = [];
var list = workspace.clientList();
for (var i = 0; i < list.length; ++i) {
    var c = list[i];
    if (!c.normalWindow && !c.dialog) {
        continue;
    }
    var g = c.frameGeometry;
    views.push({title: c.caption, pid: c.pid, x: g.x, y: g.y, width: g.width,
                height: g.height, fullscreen: c.fullScreen, active: c.active, output: c.screen});
}
print("MARKER " + JSON.stringify(views));
)";

// Eight bytes hold '#', six digits and the terminator: Background comes out as "#336699", the form
// swaybg takes after -c.
std::string hex(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return text;
}

} // namespace

// Gives the first obstacle found, not all of them. The constructor asks again and starts nothing
// unless the answer is empty.
std::string KWinSession::missing() {
    if (geteuid() != 0) {
        return "KWin runs as the user nobody here, which needs root";
    }
    for (const char* program :
         {Compositor, Wallpaper, "/usr/bin/dbus-daemon", "/usr/bin/dbus-send"}) {
        if (access(program, X_OK) != 0) {
            return std::string(program) + " is not installed (scripts/setup.sh installs it)";
        }
    }
    return {};
}

std::string KWinSession::missingPanel() {
    return access(Panel, X_OK) == 0
               ? std::string()
               : std::string(Panel) + " is not installed (Debian's plasma-workspace has it)";
}

KWinSession::KWinSession() : KWinSession(Options{}) {}

// The width is rounded for one output and then multiplied, as outputArea() does, so the areas fill
// the X server exactly. With a width of 1001, a scale of 1.5 and two outputs that is 2 x 1502 =
// 3004, where rounding the total would give 3003.
KWinSession::KWinSession(const Options& options)
    : CompositorSessionOf(
          {static_cast<int>(std::lround(OutputWidth * options.scale)) * options.outputs,
           static_cast<int>(std::lround(OutputHeight * options.scale)), false},
          20ms),
      options_(options) {
    // Set before start(), since the bus's environment, KWin's --socket argument and the clients
    // all have to name the same socket.
    waylandDisplay_ = "kelvaro-kwin";
    if (x_.ok() && missing().empty() && (!options.panel || missingPanel().empty())) {
        start();
    }
}

KWinSession::~KWinSession() {
    stopHelper(wallpaperPid_, 1000ms);
    stopHelper(pid_, 2000ms);
    login_.reset();
    stopHelper(systemBusPid_, 1000ms);
    stopHelper(busPid_, 1000ms);
}

// A session bus of the session's own, at a known address, so that the test can reach KWin's
// scripting on it; dbus-run-session would hide the address.
bool KWinSession::startBus() {
    const std::string socket = runtimeDir_ + "/bus";
    busAddress_ = "unix:path=" + socket;
    // In namespaces of its own, since Plasma leaves behind some of what the bus starts on
    // demand. That (Plasma's activity manager) is a client of the session.
    busPid_ = CompositorSession::startBus(
        socket, asUserInNamespaces(),
        userEnvironment({"WAYLAND_DISPLAY=" + waylandDisplay_, "QT_QPA_PLATFORM=wayland",
                         "XDG_SESSION_TYPE=wayland"}));
    return busPid_ > 0;
}

void KWinSession::start() {
    if (!layOut("kelvaro-kwin-")) {
        return;
    }
    // Debian's binary carries a file capability that a container may refuse to grant, which
    // stops it before it starts; a copy carries none.
    const std::string copy = root_ + "/kwin_wayland";
    std::error_code error;
    fs::copy_file(Compositor, copy, error);
    if (error || chmod(copy.c_str(), 0755) != 0) {
        ADD_FAILURE() << "cannot copy " << Compositor << ": " << error.message();
        return;
    }
    if (!startBus()) {
        ADD_FAILURE() << "no session bus: " << readFileText(runtimeDir_ + "/bus.log").value_or("");
        return;
    }
    std::vector<std::string> env =
        userEnvironment({"DISPLAY=" + x_.displayName(), "KWIN_COMPOSE=Q"});
    if (options_.ownLock) {
        const std::string socket = runtimeDir_ + "/system_bus";
        systemBusAddress_ = "unix:path=" + socket;
        systemBusPid_ = CompositorSession::startBus(socket, asUser(), userEnvironment());
        const std::vector<std::string> loginEnv =
            userEnvironment({"DBUS_SYSTEM_BUS_ADDRESS=" + systemBusAddress_});
        login_ = std::make_unique<LoginStandIn>(asUser(), loginEnv, homeDir_);
        if (systemBusPid_ <= 0 || !login_->ok()) {
            ADD_FAILURE() << "no logind for KWin's lock screen";
            return;
        }
        env.insert(env.end(), {"DBUS_SYSTEM_BUS_ADDRESS=" + systemBusAddress_,
                               std::string("XDG_SESSION_ID=") + LoginStandIn::SessionId});
    }
    std::vector<std::string> argv = asUser();
    // Width and height are passed unscaled; --scale below enlarges the windows to the pixel size
    // that outputArea() computes.
    argv.insert(argv.end(),
                {copy, "--x11-display", x_.displayName(), "--width", std::to_string(OutputWidth),
                 "--height", std::to_string(OutputHeight), "--socket", waylandDisplay_,
                 "--output-count", std::to_string(options_.outputs)});
    if (!options_.ownLock) {
        argv.push_back("--no-lockscreen");
    }
    if (options_.scale != 1.0) {
        argv.insert(argv.end(), {"--scale", std::to_string(options_.scale)});
    }
    const pid_t pid = startHelper(argv, env, {}, root_ + "/kwin.log");

    // KWin is up once its socket and every output's window are there; the wallpaper then
    // shows on every output.
    bool ended = false;
    bool up = waitUntilUp(
        pid, [&] { return socketUp() && placeOutputWindows(options_.outputs); }, 60s, 20ms, ended);
    if (up) {
        up = options_.panel ? startPanel() : startWallpaper();
        // With WNOHANG, 0 means KWin is still running; anything else means it is gone. This
        // catches a KWin that died while the wallpaper or panel was coming up.
        ended = waitpid(pid, nullptr, WNOHANG) != 0;
        up = up && !ended;
    }
    if (!up) {
        didNotComeUp("KWin", pid, ended, true,
                     readFileText(root_ + (options_.panel ? "/plasmashell.log" : "/wallpaper.log"))
                         .value_or(""));
        return;
    }
    pid_ = pid;
}

// The process starting is not enough: the session counts as ready once the colour is seen on the
// screen.
bool KWinSession::startWallpaper() {
    std::vector<std::string> argv = asUser();
    argv.insert(argv.end(), {Wallpaper, "-c", hex(Background)});
    wallpaperPid_ = startHelper(argv, sessionEnv(), {}, root_ + "/wallpaper.log");
    return waitUntil(
        [&] {
            const Screenshot shot = x_.screenshot();
            for (int i = 1; i <= options_.outputs; ++i) {
                const Geometry area = outputArea(i);
                // Every pixel has to match, so a half-painted output, or anything drawn over it,
                // keeps the wait going.
                if (shot.count(area, Background) != area.width * area.height) {
                    return false;
                }
            }
            return true;
        },
        60s, 50ms);
}

// Shares wallpaperPid_ with startWallpaper(), since start() runs one or the other, and the
// destructor stops whichever it was.
bool KWinSession::startPanel() {
    std::vector<std::string> argv = asUser();
    argv.insert(argv.end(), {Panel});
    std::vector<std::string> env = sessionEnv();
    env.insert(env.end(),
               {"QT_QPA_PLATFORM=wayland", "XDG_CURRENT_DESKTOP=KDE", "KDE_FULL_SESSION=true"});
    wallpaperPid_ = startHelper(argv, env, {}, root_ + "/plasmashell.log");
    return waitUntil([&] { return panelShows(); }, 60s, 100ms);
}

Geometry KWinSession::panelArea() const {
    return {0, OutputHeight - PanelHeight, OutputWidth, PanelHeight};
}

// Plasma's default panel is light grey, unlike its default wallpaper and anything the program
// paints.
bool KWinSession::panelShows() const {
    const Screenshot shot = x_.screenshot();
    const Geometry area = panelArea();
    int light = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            const Rgb pixel = shot.pixel(x, y);
            // The comparison adds 1 for a pixel whose three channels are all above 180.
            light += pixel.r > 180 && pixel.g > 180 && pixel.b > 180;
        }
    }
    // More than half is enough, which leaves room for dark icons and text: of 1000 x 30 = 30000
    // pixels, 15001 must be light.
    return light > area.width * area.height / 2;
}

// Outputs count from 1 here, so output 1 starts at x = 0 and output 2 one scaled width further
// right. KWinView::output counts from 0.
Geometry KWinSession::outputArea(int output) const {
    const int width = static_cast<int>(std::lround(OutputWidth * options_.scale));
    const int height = static_cast<int>(std::lround(OutputHeight * options_.scale));
    return {(output - 1) * width, 0, width, height};
}

bool KWinSession::lock() const {
    return callScreenSaver("org.freedesktop.ScreenSaver", "/ScreenSaver", "Lock") &&
           waitForScreenSaver("org.freedesktop.ScreenSaver", "/ScreenSaver", true);
}

bool KWinSession::unlock() const {
    if (!login_) {
        return false;
    }
    login_->unlock();
    return waitForScreenSaver("org.freedesktop.ScreenSaver", "/ScreenSaver", false);
}

// Loads a script into KWin, runs it, picks its line out of the log and unloads it. An empty list
// can mean no windows or a step that failed, so a caller expecting a window should poll.
std::vector<KWinView> KWinSession::views() const {
    std::vector<KWinView> found;
    // The counter is shared by all sessions of the process, so no query reuses a script name or
    // mistakes an earlier query's line in the log for its own.
    static int queries = 0;
    const std::string name = "kelvaro-query-" + std::to_string(++queries);
    const std::string marker = "KELVARO-VIEWS-" + std::to_string(queries);
    const std::string script = homeDir_ + "/" + name + ".js";
    {
        std::string text = QueryScript;
        text.replace(text.find("MARKER"), 6, marker);
        std::ofstream(script) << text;
        // The script is written by root but read by KWin as an unprivileged user. The temporary
        // stream has closed by now, so the text is complete.
        chmod(script.c_str(), 0644);
    }
    auto call = [&](const std::vector<std::string>& words, std::string& reply) {
        std::vector<std::string> argv = asUser();
        argv.insert(argv.end(), {"dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin"});
        argv.insert(argv.end(), words.begin(), words.end());
        return runCapturing(argv, userEnvironment(), root_ + "/" + name + ".reply", reply);
    };
    std::string reply;
    if (call({"/Scripting", "org.kde.kwin.Scripting.loadScript", "string:" + script,
              "string:" + name},
             reply)) {
        // The reply holds the script's number, as in "int32 3"; the six characters of "int32 " are
        // skipped and "3" leads to the object "/3".
        const std::size_t at = reply.find("int32 ");
        const std::string id =
            at == std::string::npos
                ? ""
                : reply.substr(at + 6, reply.find_first_of("\n ", at + 6) - at - 6);
        std::string line;
        if (!id.empty() && call({"/" + id, "org.kde.kwin.Script.run"}, reply)) {
            // The script's print goes to KWin's log.
            waitUntil(
                [&] {
                    std::istringstream lines(log());
                    for (std::string text; std::getline(lines, text);) {
                        // The space after the marker keeps query 1 from matching the line of query
                        // 12.
                        const std::size_t start = text.find(marker + " ");
                        if (start != std::string::npos) {
                            line = text.substr(start + marker.size() + 1);
                        }
                    }
                    return !line.empty();
                },
                2000ms, 10ms);
        }
        // Done even when the run failed, so that scripts do not pile up in KWin.
        call({"/Scripting", "org.kde.kwin.Scripting.unloadScript", "string:" + name}, reply);
        // Parsing without exceptions turns an empty or broken line into a value that is not an
        // array, and the list stays empty.
        const nlohmann::json list = nlohmann::json::parse(line, nullptr, false);
        if (list.is_array()) {
            for (const nlohmann::json& item : list) {
                KWinView view;
                view.title = item.value("title", "");
                view.pid = item.value("pid", 0);
                // The defaults are integers, so a fractional coordinate loses its fraction: 12.5
                // becomes 12.
                view.rect = {item.value("x", 0), item.value("y", 0), item.value("width", 0),
                             item.value("height", 0)};
                view.width = view.rect.width;
                view.height = view.rect.height;
                view.fullscreen = item.value("fullscreen", false);
                view.focused = item.value("active", false);
                view.output = item.value("output", 0);
                found.push_back(view);
            }
        }
    }
    std::remove(script.c_str());
    return found;
}

// views() searches this text for its marker, so KWin's own log has to stay part of it.
std::string KWinSession::log() const {
    return readFileText(root_ + "/kwin.log").value_or("") +
           (login_ ? login_->log() : std::string());
}

} // namespace e2e
