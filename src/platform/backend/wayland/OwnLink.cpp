/*
 * Opens one Wayland connection and keeps the proxies bound on it. Open connects, then two round
 * trips let Global bind what the compositor announces and let the listeners fill in each Monitor's
 * label and scale. From then on the socket is read in two ways: Dispatch, called by the notifier,
 * reads and dispatches, while ReadAside, called within WaitTimer's wait, only reads and leaves the
 * main queue to the loop. Both keep libwayland's rule that a prepared read is either carried out
 * or cancelled.
 */
#include "platform/backend/wayland/OwnLink.h"

#include "platform/backend/wayland/OwnSeat.h"
#include "platform/loop/WaitTimer.h"

#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

// The listeners get this object's address as their data, so it must not move while its proxies
// live: outputs_ holds it by unique_ptr, and growth of the vector moves only the pointers.
struct OwnLink::Monitor {
    uint32_t name = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* named = nullptr;
    QString label;
    int scale = 1;

    // The xdg output goes first, as it was made from the wl_output.
    ~Monitor() {
        if (named != nullptr) {
            zxdg_output_v1_destroy(named);
        }
        if (output != nullptr) {
            wl_output_destroy(output);
        }
    }
};

namespace {

// The compositor pings to see whether the client still answers; without the pong it may treat the
// windows as hung.
const xdg_wm_base_listener shellListener = {
    [](void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); },
};

// The entries stand in the protocol's order, and the ones not needed are empty functions, since
// libwayland aborts on an event whose entry is null. Only the scale is kept.
const wl_output_listener outputListener = {
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t) {},
    [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) {
        // Never below 1, so that a caller may divide by the scale.
        static_cast<OwnLink::Monitor*>(data)->scale = std::max(1, factor);
    },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener namedListener = {
    [](void*, zxdg_output_v1*, int32_t, int32_t) {},
    [](void*, zxdg_output_v1*, int32_t, int32_t) {},
    [](void*, zxdg_output_v1*) {},
    [](void* data, zxdg_output_v1*, const char* name) {
        static_cast<OwnLink::Monitor*>(data)->label = QString::fromUtf8(name);
    },
    [](void*, zxdg_output_v1*, const char*) {},
};

// Called from both sides, when an output appears and when the manager does, because the registry
// may announce them in either order. The check of named keeps an output from being asked for
// twice.
void nameOutput(zxdg_output_manager_v1* names, OwnLink::Monitor& output) {
    if (names != nullptr && output.named == nullptr) {
        output.named = zxdg_output_manager_v1_get_xdg_output(names, output.output);
        zxdg_output_v1_add_listener(output.named, &namedListener, &output);
    }
}

} // namespace

// A failed opening is kept as well: the static then holds null, and later calls return it without
// trying again.
OwnLink* OwnLink::Get() {
    // Opened once and kept for the program's life: the compositor drops it when the program
    // leaves, as it does Qt's.
    static OwnLink* link = [] {
        auto* opened = new OwnLink();
        if (!opened->Open()) {
            delete opened;
            return static_cast<OwnLink*>(nullptr);
        }
        return opened;
    }();
    return link;
}

OwnLink::OwnLink() = default;

// Reading stops first, so that nothing calls back into a half-destroyed link. The proxies follow,
// and the display goes last, since destroying a proxy still needs its connection.
OwnLink::~OwnLink() {
    if (reader_ != nullptr) {
        WaitTimer::ServeReads(-1, nullptr);
    }
    reader_.reset();
    outputs_.clear();
    seat_.reset();
    if (outputNames_ != nullptr) {
        zxdg_output_manager_v1_destroy(outputNames_);
    }
    if (shell_ != nullptr) {
        xdg_wm_base_destroy(shell_);
    }
    if (subcompositor_ != nullptr) {
        wl_subcompositor_destroy(subcompositor_);
    }
    if (viewporter_ != nullptr) {
        wp_viewporter_destroy(viewporter_);
    }
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
    }
    if (compositor_ != nullptr) {
        wl_compositor_destroy(compositor_);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    if (display_ != nullptr) {
        wl_display_disconnect(display_);
    }
}

// On false the object may be partly filled; Get deletes it, and the destructor's null checks deal
// with the rest.
bool OwnLink::Open() {
    // The compositor that Qt's client connected to: the same WAYLAND_DISPLAY.
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
        return false;
    }
    // Made before the first round trip, because Global hands a wl_seat to it at once.
    seat_ = std::make_unique<OwnSeat>();
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener listener = {&OwnLink::Global, &OwnLink::GlobalRemoved};
    wl_registry_add_listener(registry_, &listener, this);
    // The globals, then the outputs' names and scales.
    wl_display_roundtrip(display_);
    wl_display_roundtrip(display_);
    // Only these two are required. The others may stay null, as the accessors' callers must
    // expect.
    if (compositor_ == nullptr || shell_ == nullptr) {
        return false;
    }
    reader_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    QObject::connect(reader_.get(), &QSocketNotifier::activated, [this] { Dispatch(); });
    // Most reads bring only the buffers' releases, one a frame, which the next frame takes
    // from their queue: read inside the wait, they cost no turn of the loop.
    if (WaitTimer::Available()) {
        WaitTimer::ServeReads(wl_display_get_fd(display_), [this] { return ReadAside(); });
    }
    return true;
}

// For the single globals the first announced wins. The version bound is the lower of the
// compositor's and the one named here: a wl_compositor offered at 6 is bound at 4, one offered at
// 3 stays at 3.
void OwnLink::Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* link = static_cast<OwnLink*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && link->compositor_ == nullptr) {
        link->compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4U)));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && link->shell_ == nullptr) {
        link->shell_ =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(link->shell_, &shellListener, link);
    } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 &&
               link->subcompositor_ == nullptr) {
        link->subcompositor_ = static_cast<wl_subcompositor*>(
            wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 &&
               link->viewporter_ == nullptr) {
        link->viewporter_ = static_cast<wp_viewporter*>(
            wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && link->shm_ == nullptr) {
        link->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
               link->outputNames_ == nullptr) {
        link->outputNames_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3U)));
        // Outputs announced before the manager have no xdg output yet; later ones get theirs in
        // the branch below.
        for (const auto& output : link->outputs_) {
            nameOutput(link->outputNames_, *output);
        }
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<Monitor>();
        // The registry's number, by which GlobalRemoved finds the output again.
        output->name = name;
        output->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2U)));
        wl_output_add_listener(output->output, &outputListener, output.get());
        nameOutput(link->outputNames_, *output);
        link->outputs_.push_back(std::move(output));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        link->seat_->Bind(registry, name, version);
    }
}

// Erasing the Monitor destroys its proxies, so a wl_output got from Output or FindOutput must not
// be used past this point.
void OwnLink::GlobalRemoved(void* data, wl_registry*, uint32_t name) {
    auto* link = static_cast<OwnLink*>(data);
    std::erase_if(link->outputs_, [name](const auto& output) { return output->name == name; });
}

// Null only when no output is left at all.
wl_output* OwnLink::Output(const QString& name) const {
    if (wl_output* found = FindOutput(name)) {
        return found;
    }
    return outputs_.empty() ? nullptr : outputs_.front()->output;
}

wl_output* OwnLink::FindOutput(const QString& name) const {
    for (const auto& output : outputs_) {
        if (output->label == name) {
            return output->output;
        }
    }
    return nullptr;
}

// An output that is not in the list, null included, counts as scale 1.
int OwnLink::Scale(const wl_output* output) const {
    for (const auto& one : outputs_) {
        if (one->output == output) {
            return one->scale;
        }
    }
    return 1;
}

void OwnLink::Dispatch() {
    // Only the main thread reads this connection, and the notifier tells that there is
    // something to read: the read does not wait.
    while (wl_display_prepare_read(display_) != 0) {
        wl_display_dispatch_pending(display_);
    }
    // Requests made by the handlers above go out before the read.
    wl_display_flush(display_);
    if (wl_display_read_events(display_) != 0) {
        // The compositor went away; Qt's client, on the same compositor, ends the program.
        reader_->setEnabled(false);
        return;
    }
    wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
}

// Reads the socket without dispatching. True means that the main queue is still empty afterwards,
// so the loop has nothing to do for this read; false leaves the matter to the loop. The count is
// tested before the preparing, so that an early return leaves no read prepared.
bool OwnLink::ReadAside() {
    if (loopSeesReads_ > 0 || wl_display_prepare_read(display_) != 0) {
        return false;
    }
    if (wl_display_read_events(display_) != 0) {
        // The loop's own read finds the same fault and stops the reader.
        return false;
    }
    // Events of the main queue (input, the shell's) are dispatched by the loop; the preparing
    // of a read fails while any wait there.
    if (wl_display_prepare_read(display_) != 0) {
        return false;
    }
    // The second preparing served only as a test for an empty queue; it must be taken back, or a
    // later read would wait for it.
    wl_display_cancel_read(display_);
    return true;
}

// A count, not a flag: after two calls with true and one with false it is 1, and ReadAside still
// declines. Each true needs its one false.
void OwnLink::LoopSeesReads(bool on) {
    loopSeesReads_ += on ? 1 : -1;
}

// Dispatches the main queue while it waits, so listeners, input among them, may run before it
// returns.
void OwnLink::RoundTrip() {
    wl_display_roundtrip(display_);
}
