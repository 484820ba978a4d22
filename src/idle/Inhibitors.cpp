#include "idle/Inhibitors.h"

#include "idle/ScreenSaverService.h"
#include "idle/SessionBus.h"

#include <systemd/sd-bus.h>

namespace {

constexpr const char* GnomeSession = "org.gnome.SessionManager";
constexpr const char* GnomeSessionPath = "/org/gnome/SessionManager";
// GNOME's inhibitor flag for "keep the session from going idle".
constexpr uint32_t GnomeInhibitIdle = 8;
// A desktop that does not answer within this time is taken as inhibiting nothing, so that a
// hung session manager delays the saver by no more than this.
constexpr int GnomeTimeoutMs = 1000;

} // namespace

Inhibitors::Inhibitors(SessionBus& bus, std::function<void()> released)
    : bus_(bus), released_(std::move(released)) {}

Inhibitors::~Inhibitors() {
    sd_bus_slot_unref(gnomeRemoved_);
}

std::string Inhibitors::setUp() {
    if (!bus_.connected()) {
        return "no D-Bus session bus: programs that keep the screen on are not seen";
    }
    // GNOME's own proxy of the name may come up after us; it must find the name free.
    if (bus_.hasOwner(GnomeSession)) {
        askGnome_ = true;
        sd_bus_match_signal(
            bus_.bus(), &gnomeRemoved_, GnomeSession, GnomeSessionPath, GnomeSession,
            "InhibitorRemoved",
            [](sd_bus_message*, void* data, sd_bus_error*) {
                static_cast<Inhibitors*>(data)->gnomeInhibitorRemoved();
                return 0;
            },
            this);
        return "asking GNOME's session manager about inhibitions";
    }
    service_ = std::make_unique<ScreenSaverService>(bus_, released_);
    if (service_->serve()) {
        return "serving org.freedesktop.ScreenSaver inhibitions on the session bus";
    }
    service_.reset();
    return "org.freedesktop.ScreenSaver is the desktop's, which keeps its inhibitions to itself";
}

bool Inhibitors::inhibited() const {
    if (service_) {
        return service_->inhibited();
    }
    if (!askGnome_ || !bus_.connected()) {
        return false;
    }
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus_.bus(), &call, GnomeSession, GnomeSessionPath,
                                       GnomeSession, "IsInhibited") < 0) {
        return false;
    }
    int inhibited = 0;
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_append(call, "u", GnomeInhibitIdle) >= 0) {
        reply = CallAndWait(bus_.bus(), call, GnomeTimeoutMs);
    }
    if (reply == nullptr || sd_bus_message_read(reply, "b", &inhibited) < 0) {
        inhibited = 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return inhibited != 0;
}

// Any inhibitor's end is announced, whatever it inhibited; only the end of the last one that
// held back idle counts.
void Inhibitors::gnomeInhibitorRemoved() {
    if (!inhibited()) {
        released_();
    }
}
