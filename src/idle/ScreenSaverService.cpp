#include "idle/ScreenSaverService.h"

#include "idle/SessionBus.h"

#include <systemd/sd-bus.h>

namespace {

constexpr const char* ServiceName = "org.freedesktop.ScreenSaver";
// Players differ in which path they call, so both are served.
constexpr const char* Paths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

ScreenSaverService* self(void* data) {
    return static_cast<ScreenSaverService*>(data);
}

const sd_bus_vtable Methods[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS(
        "Inhibit", SD_BUS_ARGS("s", application, "s", reason), SD_BUS_RESULT("u", cookie),
        [](sd_bus_message* call, void* data, sd_bus_error* error) {
            return self(data)->inhibit(call, error);
        },
        SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS(
        "UnInhibit", SD_BUS_ARGS("u", cookie), SD_BUS_NO_RESULT,
        [](sd_bus_message* call, void* data, sd_bus_error* error) {
            return self(data)->unInhibit(call, error);
        },
        SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

ScreenSaverService::ScreenSaverService(SessionBus& bus, std::function<void()> released)
    : bus_(bus), released_(std::move(released)) {}

ScreenSaverService::~ScreenSaverService() {
    for (auto& [caller, slot] : callers_) {
        sd_bus_slot_unref(slot);
    }
    unserve();
}

// The objects are on the bus before the name is taken, so that no call finds them missing.
bool ScreenSaverService::serve() {
    for (std::size_t i = 0; i < std::size(Paths); ++i) {
        if (sd_bus_add_object_vtable(bus_.bus(), &objects_[i], Paths[i], ServiceName, Methods,
                                     this) < 0) {
            unserve();
            return false;
        }
    }
    // Not queued: a desktop that takes the name later would otherwise find it held by us.
    if (sd_bus_request_name(bus_.bus(), ServiceName, 0) < 0) {
        unserve();
        return false;
    }
    return true;
}

void ScreenSaverService::unserve() {
    for (sd_bus_slot*& object : objects_) {
        object = sd_bus_slot_unref(object);
    }
}

int ScreenSaverService::inhibit(sd_bus_message* call, sd_bus_error* error) {
    (void)error;
    const char* application = nullptr;
    const char* reason = nullptr;
    int r = sd_bus_message_read(call, "ss", &application, &reason);
    if (r < 0) {
        return r;
    }
    const std::string caller = sd_bus_message_get_sender(call);
    // A caller that left before the watch began would hold its inhibition for good.
    if (!watchCaller(caller)) {
        return sd_bus_reply_method_return(call, "u", uint32_t{0});
    }
    uint32_t cookie = ++lastCookie_;
    if (cookie == 0) {
        cookie = ++lastCookie_;
    }
    inhibitions_[cookie] = {caller, application};
    return sd_bus_reply_method_return(call, "u", cookie);
}

// Only the program that holds an inhibition may end it: a cookie is a small number that any
// other program on the bus could guess.
int ScreenSaverService::unInhibit(sd_bus_message* call, sd_bus_error* error) {
    uint32_t cookie = 0;
    int r = sd_bus_message_read(call, "u", &cookie);
    if (r < 0) {
        return r;
    }
    auto found = inhibitions_.find(cookie);
    if (found == inhibitions_.end() || found->second.caller != sd_bus_message_get_sender(call)) {
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS,
                                "No such inhibition of this caller");
    }
    drop(cookie);
    return sd_bus_reply_method_return(call, "");
}

// The match is in place before the bus is asked whether the caller is still there, so that its
// leaving is seen either way.
bool ScreenSaverService::watchCaller(const std::string& caller) {
    if (callers_.count(caller) == 0) {
        const std::string match = "type='signal',sender='org.freedesktop.DBus',"
                                  "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                                  "member='NameOwnerChanged',arg0='" +
                                  caller + "'";
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_match(
                bus_.bus(), &slot, match.c_str(),
                [](sd_bus_message* signal, void* data, sd_bus_error*) {
                    const char* name = nullptr;
                    const char* oldOwner = nullptr;
                    const char* newOwner = nullptr;
                    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) >= 0 &&
                        *newOwner == '\0') {
                        self(data)->callerLeft(name);
                    }
                    return 0;
                },
                this) < 0) {
            return false;
        }
        callers_[caller] = slot;
    }
    if (!bus_.hasOwner(caller)) {
        callerLeft(caller);
        return false;
    }
    return true;
}

void ScreenSaverService::drop(uint32_t cookie) {
    const std::string caller = inhibitions_.at(cookie).caller;
    inhibitions_.erase(cookie);
    bool callerHoldsMore = false;
    for (const auto& [other, inhibition] : inhibitions_) {
        callerHoldsMore = callerHoldsMore || inhibition.caller == caller;
    }
    if (!callerHoldsMore) {
        auto watch = callers_.find(caller);
        if (watch != callers_.end()) {
            sd_bus_slot_unref(watch->second);
            callers_.erase(watch);
        }
    }
    if (inhibitions_.empty()) {
        released_();
    }
}

void ScreenSaverService::callerLeft(const std::string& caller) {
    const std::size_t before = inhibitions_.size();
    std::erase_if(inhibitions_, [&](const auto& entry) { return entry.second.caller == caller; });
    auto watch = callers_.find(caller);
    if (watch != callers_.end()) {
        sd_bus_slot_unref(watch->second);
        callers_.erase(watch);
    }
    if (inhibitions_.empty() && before > 0) {
        released_();
    }
}
