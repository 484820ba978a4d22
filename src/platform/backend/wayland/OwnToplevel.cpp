/*
 * Creates a full-screen xdg toplevel on one output and follows its configurations. The constructor
 * sends the requests and a first commit without a buffer; WaitConfigured then runs round trips
 * until the answer has come through the listeners. A configuration arrives in two parts:
 * ToplevelConfigure stores the size, and Configure acknowledges it and puts it into effect. The
 * first one is silent, so the owner reads Size() after waiting; later ones reach it through Told
 * and Resized.
 */
#include "platform/backend/wayland/OwnToplevel.h"

#include "platform/backend/wayland/OwnLink.h"

#include "xdg-shell-client-protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>

#include <wayland-client.h>

#include <utility>

namespace {

// How long the first configuration may take before the window counts as refused.
constexpr int ConfigureWaitMs = 5000;

// The application id that Qt's client gives its windows.
QString applicationId() {
    QString id = QGuiApplication::desktopFileName();
    // The suffix is 8 characters long: clock.desktop becomes clock.
    if (id.endsWith(QLatin1String(".desktop"))) {
        id.chop(8);
    }
    if (id.isEmpty()) {
        // baseName stops at the first dot, so a program file viewer.bin gives viewer.
        id = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    }
    return id;
}

} // namespace

OwnToplevel::OwnToplevel(OwnLink& link, const QString& title, wl_output* output,
                         std::function<void()> closed)
    : link_(link), closed_(std::move(closed)) {
    scale_ = link.Scale(output);
    surface_ = wl_compositor_create_surface(link.Compositor());
    shellSurface_ = xdg_wm_base_get_xdg_surface(link.Shell(), surface_);
    static const xdg_surface_listener surfaceListener = {&OwnToplevel::Configure};
    // The listeners are in place before the commit that asks for the configuration, so its events
    // cannot be missed.
    xdg_surface_add_listener(shellSurface_, &surfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(shellSurface_);
    static const xdg_toplevel_listener toplevelListener = {
        &OwnToplevel::ToplevelConfigure, &OwnToplevel::Close,
        [](void*, xdg_toplevel*, int32_t, int32_t) {}, [](void*, xdg_toplevel*, wl_array*) {}};
    xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
    xdg_toplevel_set_title(toplevel_, title.toUtf8().constData());
    xdg_toplevel_set_app_id(toplevel_, applicationId().toUtf8().constData());
    xdg_toplevel_set_fullscreen(toplevel_, output);
    wl_surface_set_buffer_scale(surface_, scale_);
    // The first commit, without a buffer, asks for the configuration.
    wl_surface_commit(surface_);
    // Requests sit in the client's buffer until flushed; this sends them even if the caller does
    // not wait afterwards.
    wl_display_flush(link.Display());
}

// The shell demands this order: the role object goes before its xdg_surface, and that before the
// wl_surface. The flush makes the window vanish now, and needs the link to be still alive.
OwnToplevel::~OwnToplevel() {
    xdg_toplevel_destroy(toplevel_);
    xdg_surface_destroy(shellSurface_);
    wl_surface_destroy(surface_);
    wl_display_flush(link_.Display());
}

bool OwnToplevel::WaitConfigured() {
    QElapsedTimer waited;
    waited.start();
    // The time is checked between round trips, so a slow one can carry the wait beyond 5000 ms.
    while (!configured_ && waited.elapsed() < ConfigureWaitMs) {
        link_.RoundTrip();
    }
    return configured_;
}

void OwnToplevel::ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height,
                                    wl_array*) {
    auto* self = static_cast<OwnToplevel*>(data);
    self->pending_ = QSize(width, height);
}

// After a first 1920x1080, the same size again calls Told alone, while 2560x1440 calls Told and
// then Resized. An empty size keeps the last one, yet still counts as a configuration.
void OwnToplevel::Configure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* self = static_cast<OwnToplevel*>(data);
    xdg_surface_ack_configure(surface, serial);
    const QSize size = self->pending_;
    const bool first = !self->configured_;
    self->configured_ = true;
    // A size of zero leaves it to the client; full screen, the compositor gives one.
    if (!first && self->Told) {
        self->Told();
    }
    if (!size.isEmpty() && size != self->size_) {
        // Stored before the call, since the handler reads Size().
        self->size_ = size;
        if (!first && self->Resized) {
            self->Resized();
        }
    }
}

void OwnToplevel::Close(void* data, xdg_toplevel*) {
    auto* self = static_cast<OwnToplevel*>(data);
    // The compositor merely asks; the window stays until its owner destroys this object.
    if (self->closed_) {
        self->closed_();
    }
}
