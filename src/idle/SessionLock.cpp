/*
 * Asks two desktop lock services on the session bus and then logind on the system bus, and stops
 * at the first that says locked. For a desktop service it first looks up who owns the name and
 * only then calls GetActive. An error or a missing answer counts as not locked. The calls block,
 * so the event loop stands still until they are done.
 */
#include "idle/SessionLock.h"

#include "idle/SessionBus.h"

#include <cstdlib>
#include <string>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

// A desktop that does not answer within this has no lock worth waiting for.
constexpr int CallTimeoutMs = 1000;

constexpr const char* LoginService = "org.freedesktop.login1";

// Who owns the name on the bus, or empty.
std::string ownerOf(sd_bus* bus, const char* name) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetNameOwner") < 0) {
        return {};
    }
    std::string owner;
    if (sd_bus_message_append(call, "s", name) >= 0) {
        if (sd_bus_message* reply = CallAndWait(bus, call, CallTimeoutMs)) {
            const char* text = nullptr;
            if (sd_bus_message_read(reply, "s", &text) >= 0) {
                // The text belongs to the reply, so it is copied before the reply is freed.
                owner = text;
            }
            sd_bus_message_unref(reply);
        }
    }
    sd_bus_message_unref(call);
    return owner;
}

// The lock hint of the session this program runs in, as logind keeps it.
bool loginLocked() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        return false;
    }
    // The calls below pass no timeout of their own, so this one limits them.
    sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(CallTimeoutMs) * 1000);
    sd_bus_message* found = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const char* id = std::getenv("XDG_SESSION_ID");
    // Without a session id in the environment, logind looks the session up by this process, which
    // fails for a process that belongs to no session.
    const int r = id != nullptr && *id != '\0'
                      ? sd_bus_call_method(bus, LoginService, "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "GetSession", &error,
                                           &found, "s", id)
                      : sd_bus_call_method(bus, LoginService, "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "GetSessionByPID",
                                           &error, &found, "u", static_cast<uint32_t>(getpid()));
    int hint = 0;
    const char* session = nullptr;
    if (r >= 0 && sd_bus_message_read(found, "o", &session) >= 0) {
        // The same error is handed to the next call, and sd-bus wants it unset there. The session
        // path read above points into found, which is therefore freed only after the property has
        // been read.
        sd_bus_error_free(&error);
        if (sd_bus_get_property_trivial(bus, LoginService, session,
                                        "org.freedesktop.login1.Session", "LockedHint", &error, 'b',
                                        &hint) < 0) {
            // A failed read counts as not locked.
            hint = 0;
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(found);
    sd_bus_flush_close_unref(bus);
    return hint != 0;
}

} // namespace

bool SessionLock::desktopLocked(const char* service, const char* path) const {
    // kelvaro-idle serves org.freedesktop.ScreenSaver itself where no desktop does, and could
    // not answer its own call while it waits for the reply.
    const std::string owner = ownerOf(bus_.bus(), service);
    const char* self = nullptr;
    // The owner is a unique name such as ":1.42", so it can be compared with this connection's
    // own. Stopping when there is no owner also keeps the bus from starting an activatable service
    // just to answer the call.
    if (owner.empty() || (sd_bus_get_unique_name(bus_.bus(), &self) >= 0 && owner == self)) {
        return false;
    }
    sd_bus_message* call = nullptr;
    // The service's name is passed as the interface too, so this works only for services where the
    // two are the same.
    if (sd_bus_message_new_method_call(bus_.bus(), &call, service, path, service, "GetActive") <
        0) {
        return false;
    }
    int active = 0;
    if (sd_bus_message* reply = CallAndWait(bus_.bus(), call, CallTimeoutMs)) {
        if (sd_bus_message_read(reply, "b", &active) < 0) {
            active = 0;
        }
        sd_bus_message_unref(reply);
    }
    sd_bus_message_unref(call);
    return active != 0;
}

bool SessionLock::locked() const {
    // Without a session bus there is no connection to ask the desktops on, but logind is still
    // asked, as loginLocked() opens its own.
    if (bus_.connected() &&
        (desktopLocked("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver") ||
         desktopLocked("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"))) {
        return true;
    }
    return loginLocked();
}
