/*
 * Turns the watches of mutter's idle monitor into the idle, resumed and lost calls of an
 * IdleSource. start() subscribes to the signals and sets a standing idle watch; from then on
 * watchFired() moves between idle and active by comparing the fired id with the stored ones. An id
 * of 0 stands for "no such watch" throughout, so a failed request and a removed watch look the
 * same. The calls that set a watch or read the idle time wait for their reply, for at most
 * CallTimeoutMs.
 */
#include "idle/GnomeIdle.h"

#include "idle/SessionBus.h"

#include <string>
#include <systemd/sd-bus.h>

namespace {

constexpr const char* Service = "org.gnome.Mutter.IdleMonitor";
constexpr const char* Path = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* Interface = "org.gnome.Mutter.IdleMonitor";
constexpr int CallTimeoutMs = 5000;

GnomeIdle* self(void* data) {
    return static_cast<GnomeIdle*>(data);
}

// Calls one of the monitor's methods with at most one argument of the given type and waits for
// its reply.
template <typename Argument>
sd_bus_message* callMonitor(sd_bus* bus, const char* method, const char* type, Argument argument) {
    // The argument goes through a C variadic call, so its C++ type must have the width that the
    // type string names: "t" needs a uint64_t. A null type sends no argument, and the one passed
    // is ignored. The caller owns the reply and must unref it; null means failure.
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, Service, Path, Interface, method) < 0) {
        return nullptr;
    }
    sd_bus_message* reply = nullptr;
    if (type == nullptr || sd_bus_message_append(call, type, argument) >= 0) {
        reply = CallAndWait(bus, call, CallTimeoutMs);
    }
    sd_bus_message_unref(call);
    return reply;
}

} // namespace

std::unique_ptr<GnomeIdle> GnomeIdle::connect(SessionBus& bus) {
    if (!bus.connected() || !bus.hasOwner(Service)) {
        return nullptr;
    }
    return std::unique_ptr<GnomeIdle>(new GnomeIdle(bus));
}

GnomeIdle::~GnomeIdle() {
    // Both slots carry this object as a raw pointer; dropping them ends the matches, so neither
    // callback can run on a destroyed object.
    sd_bus_slot_unref(fired_);
    sd_bus_slot_unref(ownerChanged_);
}

// The bus's own end is told by the bus; the monitor's end is its name leaving the bus.
void GnomeIdle::start(EventLoop& loop, std::chrono::milliseconds after, Handlers handlers) {
    (void)loop;
    afterMs_ = static_cast<uint64_t>(after.count());
    // Stored before anything below can report a loss, since monitorGone() calls straight into
    // them.
    handlers_ = std::move(handlers);
    bus_.onGone([this] { monitorGone(); });
    // Subscribed before the idle watch is requested, so that its first firing already finds a
    // match.
    sd_bus_match_signal(
        bus_.bus(), &fired_, Service, Path, Interface, "WatchFired",
        [](sd_bus_message* signal, void* data, sd_bus_error*) {
            uint32_t id = 0;
            if (sd_bus_message_read(signal, "u", &id) >= 0) {
                self(data)->watchFired(id);
            }
            return 0;
        },
        this);
    const std::string ownerMatch = std::string("type='signal',sender='org.freedesktop.DBus',"
                                               "path='/org/freedesktop/DBus',"
                                               "interface='org.freedesktop.DBus',"
                                               "member='NameOwnerChanged',arg0='") +
                                   Service + "'";
    sd_bus_add_match(
        bus_.bus(), &ownerChanged_, ownerMatch.c_str(),
        [](sd_bus_message* signal, void* data, sd_bus_error*) {
            const char* name = nullptr;
            const char* oldOwner = nullptr;
            const char* newOwner = nullptr;
            // An empty new owner means that the name has left the bus; a handover to another owner
            // carries a non-empty one and is passed over.
            if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) >= 0 &&
                *newOwner == '\0') {
                self(data)->monitorGone();
            }
            return 0;
        },
        this);
    std::optional<uint32_t> watch = addWatch("AddIdleWatch", afterMs_);
    // Without the idle watch nothing would ever be reported, so a refusal counts as the monitor's
    // loss, told from within start().
    if (!watch) {
        monitorGone();
        return;
    }
    idleWatch_ = *watch;
}

std::optional<uint32_t> GnomeIdle::addWatch(const char* method, std::optional<uint64_t> interval) {
    if (!bus_.connected()) {
        return std::nullopt;
    }
    sd_bus_message* reply = interval ? callMonitor(bus_.bus(), method, "t", *interval)
                                     : callMonitor(bus_.bus(), method, nullptr, 0);
    uint32_t id = 0;
    const bool ok = reply != nullptr && sd_bus_message_read(reply, "u", &id) >= 0;
    sd_bus_message_unref(reply);
    return ok ? std::optional<uint32_t>(id) : std::nullopt;
}

void GnomeIdle::removeWatch(uint32_t& id) {
    // Taken by reference so that the field itself is cleared, even when the bus is gone. The
    // removal is sent without waiting for an answer.
    if (id != 0 && bus_.connected()) {
        sd_bus_call_method_async(bus_.bus(), nullptr, Service, Path, Interface, "RemoveWatch",
                                 nullptr, nullptr, "u", id);
    }
    id = 0;
}

// The idle watch fires at every idle period; a user-active watch fires once and is gone.
void GnomeIdle::watchFired(uint32_t id) {
    // Unset fields hold 0, so an id of 0 would match them.
    if (id == 0) {
        return;
    }
    if ((id == idleWatch_ || id == restartWatch_) && !idle_) {
        removeWatch(restartWatch_);
        idle_ = true;
        // After a restart() the user-active watch may still be pending; a second one is not added.
        // It is requested before idle() runs, so a return during that handler is already watched
        // for.
        if (activeWatch_ == 0) {
            activeWatch_ = addWatch("AddUserActiveWatch", std::nullopt).value_or(0);
        }
        handlers_.idle();
    } else if (id == activeWatch_) {
        activeWatch_ = 0;
        removeWatch(restartWatch_);
        // After restart() the user can return before the new period is over; idle_ is then false
        // and no resumed is reported.
        if (idle_) {
            idle_ = false;
            handlers_.resumed();
        }
    }
}

// The monitor counts idle time from the last input only, so a period from now is a one-off
// watch at the idle time already reached plus the set time; the user's return removes it.
void GnomeIdle::restart() {
    if (!bus_.connected()) {
        return;
    }
    sd_bus_message* reply = callMonitor(bus_.bus(), "GetIdletime", nullptr, 0);
    uint64_t now = 0;
    const bool ok = reply != nullptr && sd_bus_message_read(reply, "t", &now) >= 0;
    sd_bus_message_unref(reply);
    // Without the idle time no new threshold can be worked out, so the state stays as it was.
    if (!ok) {
        return;
    }
    removeWatch(restartWatch_);
    idle_ = false;
    // With a set time of 300000 ms and 420000 ms already idle, the watch is set at 720000 ms,
    // which is 300000 ms from now if no input comes.
    restartWatch_ = addWatch("AddIdleWatch", now + afterMs_).value_or(0);
    if (activeWatch_ == 0) {
        activeWatch_ = addWatch("AddUserActiveWatch", std::nullopt).value_or(0);
    }
}

void GnomeIdle::monitorGone() {
    // The bus's end and the name's loss can both arrive here; lost is reported once.
    if (!lost_) {
        lost_ = true;
        handlers_.lost();
    }
}
