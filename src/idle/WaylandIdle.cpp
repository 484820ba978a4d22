/*
 * Gets idle and resumed events from a Wayland compositor and passes them to the handlers given to
 * start. connect finds the seat and an idle protocol, start creates the watch and joins the loop,
 * and restart replaces the watch by a new one. Both protocols end in the same onIdle and
 * onResumed, which use idle_ to let through only changes of state. A failed read, dispatch or
 * flush leads to lose, which leaves the loop and tells the lost handler.
 */
#include "idle/WaylandIdle.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

#include "idle/EventLoop.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace {

WaylandIdle* self(void* data) {
    return static_cast<WaylandIdle*>(data);
}

const wl_registry_listener registryListener{
    [](void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
        self(data)->onGlobal(registry, id, interface, version);
    },
    [](void*, wl_registry*, uint32_t) {},
};

const ext_idle_notification_v1_listener notificationListener{
    [](void* data, ext_idle_notification_v1*) { self(data)->onIdle(); },
    [](void* data, ext_idle_notification_v1*) { self(data)->onResumed(); },
};

const org_kde_kwin_idle_timeout_listener kdeTimeoutListener{
    [](void* data, org_kde_kwin_idle_timeout*) { self(data)->onIdle(); },
    [](void* data, org_kde_kwin_idle_timeout*) { self(data)->onResumed(); },
};

} // namespace

std::unique_ptr<WaylandIdle> WaylandIdle::connect() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    // From here the object owns the display, so the early return below also disconnects it.
    std::unique_ptr<WaylandIdle> idle(new WaylandIdle(display));
    idle->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(idle->registry_, &registryListener, idle.get());
    // The round trip waits until the compositor has announced its globals, and onGlobal has run
    // for them by then; a seat or protocol still null is therefore not on offer.
    if (wl_display_roundtrip(display) < 0 || idle->seat_ == nullptr ||
        (idle->notifier_ == nullptr && idle->kdeIdle_ == nullptr)) {
        return nullptr;
    }
    return idle;
}

WaylandIdle::WaylandIdle(wl_display* display) : display_(display) {}

WaylandIdle::~WaylandIdle() {
    if (loop_ != nullptr) {
        loop_->remove(watch_);
    }
    // The protocol objects go before the display, because destroying them still uses the
    // connection.
    destroyWatch();
    if (notifier_ != nullptr) {
        ext_idle_notifier_v1_destroy(notifier_);
    }
    if (kdeIdle_ != nullptr) {
        org_kde_kwin_idle_destroy(kdeIdle_);
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    wl_display_disconnect(display_);
}

// The first seat is the user's; a compositor with several seats is rare enough to leave.
void WaylandIdle::onGlobal(wl_registry* registry, uint32_t id, const char* interface,
                           uint32_t version) {
    (void)version;
    // Version 1 is requested for each global, whatever higher version is announced, so the
    // listeners need only that version's events.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat_ == nullptr) {
        seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, id, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        notifier_ = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, id, &ext_idle_notifier_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
        kdeIdle_ = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, id, &org_kde_kwin_idle_interface, 1));
    }
}

const char* WaylandIdle::name() const {
    return notifier_ != nullptr ? "the compositor's ext-idle-notify-v1"
                                : "the compositor's KDE idle protocol (org_kde_kwin_idle)";
}

// Before each wait, the events that libwayland has already read are handled and the requests
// made since are sent.
void WaylandIdle::start(EventLoop& loop, std::chrono::milliseconds after, Handlers handlers) {
    afterMs_ = static_cast<uint32_t>(after.count());
    handlers_ = std::move(handlers);
    createWatch();
    loop_ = &loop;
    watch_ = loop.add({wl_display_get_fd(display_),
                       [this] {
                           // Dispatching comes first because handlers may make requests, which the
                           // flush then sends before the loop sleeps. EAGAIN only means that the
                           // socket is full for now: the rest stays buffered and the connection is
                           // not lost.
                           if (!lost_ && (wl_display_dispatch_pending(display_) < 0 ||
                                          (wl_display_flush(display_) < 0 && errno != EAGAIN))) {
                               lose();
                           }
                           return EventLoop::Wait{POLLIN};
                       },
                       [this](short) { readEvents(); }});
}

// A new watch counts its idle time from its creation, which is what a restart asks for.
void WaylandIdle::restart() {
    destroyWatch();
    createWatch();
}

void WaylandIdle::createWatch() {
    // The new watch has reported nothing yet. Without this reset, a restart while idle would make
    // onIdle swallow the next report; the resumed handler is not called for the reset.
    idle_ = false;
    // When both protocols were bound, ext-idle-notify-v1 is used. The two requests take seat and
    // time in opposite order.
    if (notifier_ != nullptr) {
        notification_ = ext_idle_notifier_v1_get_idle_notification(notifier_, afterMs_, seat_);
        ext_idle_notification_v1_add_listener(notification_, &notificationListener, this);
    } else {
        kdeTimeout_ = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, seat_, afterMs_);
        org_kde_kwin_idle_timeout_add_listener(kdeTimeout_, &kdeTimeoutListener, this);
    }
    // Sent at once, so that the compositor starts counting now and not at the loop's next wait.
    wl_display_flush(display_);
}

// At most one of the two is set, as createWatch makes one or the other. libwayland drops events
// still queued for a destroyed object, so an old watch cannot report after a restart.
void WaylandIdle::destroyWatch() {
    if (notification_ != nullptr) {
        ext_idle_notification_v1_destroy(notification_);
        notification_ = nullptr;
    }
    if (kdeTimeout_ != nullptr) {
        org_kde_kwin_idle_timeout_release(kdeTimeout_);
        kdeTimeout_ = nullptr;
    }
}

void WaylandIdle::onIdle() {
    // The state changes before the handler runs, so a restart called from the handler keeps its
    // own reset of idle_.
    if (!idle_) {
        idle_ = true;
        handlers_.idle();
    }
}

void WaylandIdle::onResumed() {
    if (idle_) {
        idle_ = false;
        handlers_.resumed();
    }
}

// The socket is readable, so the dispatch reads without waiting; it fails once the compositor
// has gone.
void WaylandIdle::readEvents() {
    if (lost_) {
        return;
    }
    if (wl_display_dispatch(display_) < 0) {
        lose();
    }
}

void WaylandIdle::lose() {
    // Set first, so that neither the step before a wait nor readEvents touches the broken display
    // again.
    lost_ = true;
    loop_->remove(watch_);
    handlers_.lost();
}
