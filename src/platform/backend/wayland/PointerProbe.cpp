#include "platform/backend/wayland/PointerProbe.h"

#include "platform/backend/wayland/OwnLink.h"
#include "platform/backend/wayland/OwnSeat.h"

#include "viewporter-client-protocol.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

// How long after the window's first frame has shown the subsurface is laid: past the shell's
// animation of a window's map (where the shell animates it, on a GPU), during which it would
// find the pointer over some place of the window in its animated size, not where it stands.
constexpr int WaitMs = 300;
// How long the subsurface stays where no enter comes to it (sway, KWin); mutter also looks
// under the pointer again as it goes.
constexpr int LifeMs = 150;

// One transparent pixel, which the viewport stretches over the window.
wl_buffer* transparentPixel(wl_shm* shm) {
    const int fd = memfd_create("kelvaro-probe", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    const std::uint32_t none = 0;
    if (write(fd, &none, sizeof none) != static_cast<ssize_t>(sizeof none)) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, sizeof none);
    close(fd);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, 1, 1, 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    return buffer;
}

} // namespace

PointerProbe::PointerProbe(OwnLink& link, wl_surface* parent, int width, int height)
    : link_(link), parent_(parent), width_(width), height_(height) {
    if (link.Subcompositor() == nullptr || link.Viewporter() == nullptr || link.Shm() == nullptr ||
        width <= 0 || height <= 0) {
        return;
    }
    wait_.setSingleShot(true);
    wait_.setInterval(WaitMs);
    QObject::connect(&wait_, &QTimer::timeout, [this] { Lay(); });
    life_.setSingleShot(true);
    life_.setInterval(LifeMs);
    QObject::connect(&life_, &QTimer::timeout, [this] { Remove(); });
    // Asked before the window's first commit, so that it comes with the first frame.
    firstFrame_ = wl_surface_frame(parent_);
    static const wl_callback_listener listener = {&PointerProbe::Shown};
    wl_callback_add_listener(firstFrame_, &listener, this);
}

PointerProbe::~PointerProbe() {
    if (firstFrame_ != nullptr) {
        wl_callback_destroy(firstFrame_);
    }
    Remove();
}

void PointerProbe::Shown(void* data, wl_callback* callback, uint32_t) {
    auto* self = static_cast<PointerProbe*>(data);
    wl_callback_destroy(callback);
    self->firstFrame_ = nullptr;
    self->wait_.start();
}

void PointerProbe::Lay() {
    // Where the window, or the form's window on another output, has had its enter (sway and
    // KWin send it at the map), the travel counts from there already; a subsurface laid now
    // would take the user's next motion as an enter of its own on those compositors, and that
    // motion's travel would be lost.
    if (link_.Seat().PointerOn(parent_) || link_.Seat().PointerOnTarget()) {
        return;
    }
    buffer_ = transparentPixel(link_.Shm());
    if (buffer_ == nullptr) {
        return;
    }
    surface_ = wl_compositor_create_surface(link_.Compositor());
    viewport_ = wp_viewporter_get_viewport(link_.Viewporter(), surface_);
    wp_viewport_set_destination(viewport_, width_, height_);
    subsurface_ = wl_subcompositor_get_subsurface(link_.Subcompositor(), surface_, parent_);
    wl_subsurface_set_position(subsurface_, 0, 0);
    wl_subsurface_set_desync(subsurface_);
    wl_surface_attach(surface_, buffer_, 0, 0);
    wl_surface_damage(surface_, 0, 0, width_, height_);
    wl_surface_commit(surface_);
    // A new subsurface shows with its parent's next commit; the parent's own state is as its
    // last frame left it.
    wl_surface_commit(parent_);
    // Taken away at its own enter, once that has been handled.
    link_.Seat().TargetPart(surface_, parent_, [this] {
        QMetaObject::invokeMethod(
            &life_, [this] { Remove(); }, Qt::QueuedConnection);
    });
    wl_display_flush(link_.Display());
    life_.start();
}

void PointerProbe::Remove() {
    life_.stop();
    if (surface_ == nullptr) {
        if (buffer_ != nullptr) {
            wl_buffer_destroy(buffer_);
            buffer_ = nullptr;
        }
        return;
    }
    link_.Seat().UntargetPart(surface_);
    wl_subsurface_destroy(subsurface_);
    wp_viewport_destroy(viewport_);
    wl_surface_destroy(surface_);
    wl_buffer_destroy(buffer_);
    subsurface_ = nullptr;
    viewport_ = nullptr;
    surface_ = nullptr;
    buffer_ = nullptr;
    wl_display_flush(link_.Display());
}
