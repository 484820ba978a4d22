#include "idle/IdleLoop.h"

#include "idle/GnomeIdle.h"
#include "idle/SaverLock.h"
#include "idle/Signals.h"
#include "idle/WaylandIdle.h"
#include "idle/X11Idle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The name on the session bus that the one watcher of a session holds.
constexpr const char* WatcherName = "org.example.kelvaro.Idle";

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return std::string(name) + (value != nullptr ? "=" + std::string(value) : " unset");
}

} // namespace

std::string NoIdleSource() {
    return "no idle time to watch: no mutter idle monitor on the session bus, no Wayland "
           "compositor with an idle protocol (" +
           variable("WAYLAND_DISPLAY") + "), no X server with an IDLETIME counter (" +
           variable("DISPLAY") + ")";
}

IdleLoop::IdleLoop(const IdleOptions& options, const std::string& saverPath)
    : options_(options), saver_(saverPath), inhibitors_(bus_, [this] { onReleased(); }) {}

void IdleLoop::say(const std::string& line) const {
    if (options_.verbose) {
        std::fprintf(stderr, "kelvaro-idle: %s\n", line.c_str());
    }
}

// GNOME comes first: its Wayland session offers no idle protocol, and under XWayland the X
// server's counter sees only the input that X clients get. WAYLAND_DISPLAY is asked for because
// without it libwayland would still try a default socket.
std::unique_ptr<IdleSource> IdleLoop::chooseSource() {
    if (std::unique_ptr<GnomeIdle> gnome = GnomeIdle::connect(bus_)) {
        return gnome;
    }
    if (std::getenv("WAYLAND_DISPLAY") != nullptr || std::getenv("WAYLAND_SOCKET") != nullptr) {
        if (std::unique_ptr<WaylandIdle> wayland = WaylandIdle::connect()) {
            return wayland;
        }
    }
    if (std::getenv("DISPLAY") != nullptr) {
        if (std::unique_ptr<X11Idle> x11 = X11Idle::connect()) {
            return x11;
        }
    }
    return nullptr;
}

int IdleLoop::run() {
    SignalWatch signalWatch(
        loop_, [this](int) { loop_.exit(0); }, [this] { saver_.reap(); });
    if (!signalWatch.ok()) {
        std::fprintf(stderr, "kelvaro-idle: cannot watch its signals (signalfd: %s)\n",
                     std::strerror(signalWatch.error()));
        return 1;
    }
    // Before anything else is taken: the copy that comes second leaves the session bus, the
    // desktop and the inhibitions to the first.
    if (pid_t other = 0; !bus_.claim(WatcherName, other)) {
        std::fprintf(stderr,
                     "kelvaro-idle: another kelvaro-idle%s watches this session "
                     "already; this one ends\n",
                     other > 0 ? (" (pid " + std::to_string(other) + ")").c_str() : "");
        return 0;
    }
    source_ = chooseSource();
    if (!source_) {
        std::fprintf(stderr, "kelvaro-idle: %s\n", NoIdleSource().c_str());
        return 1;
    }
    // Both said once both are in place, so that whoever reads the first line can rely on them.
    const std::string inhibitions = inhibitors_.setUp();
    bus_.attach(loop_);
    say(std::string("idle time from ") + source_->name());
    say(inhibitions);
    // The display may go while the source starts, before the loop runs; the loop then ends at
    // once.
    source_->start(loop_, std::chrono::seconds(options_.afterSeconds),
                   {[this] { onIdle(); }, [this] { onResumed(); },
                    [this] {
                        std::fprintf(stderr, "kelvaro-idle: the display has gone\n");
                        loop_.exit(1);
                    },
                    [this] { onReleased(); }});
    if (const std::string wishes = source_->wishes(); !wishes.empty()) {
        say(wishes);
    }
    return loop_.run();
}

void IdleLoop::onIdle() {
    if (keptOn()) {
        heldBack_ = true;
        say("idle, but a program keeps the screen on");
        return;
    }
    if (lock_.locked()) {
        say("idle, but the desktop's own lock has the screen");
        return;
    }
    if (saver_.running() || SaverLockHeld()) {
        say("idle, and the saver runs already");
        return;
    }
    say("idle: starting " + saver_.path());
    if (saver_.start() == SaverProcess::Start::Gone) {
        loop_.exit(1);
    }
}

void IdleLoop::onResumed() {
    heldBack_ = false;
}

bool IdleLoop::keptOn() const {
    return inhibitors_.inhibited() || source_->keptOn();
}

// Called when one of the ways of keeping the screen on has let go; another may still hold.
void IdleLoop::onReleased() {
    if (heldBack_ && !keptOn()) {
        heldBack_ = false;
        say("the screen is no longer kept on: counting the idle time again");
        source_->restart();
    }
}
