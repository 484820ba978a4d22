#include "platform/backend/wayland/WaylandWindowSystem.h"

#include "platform/backend/AllMonitors.h"
#include "platform/backend/QtPresenter.h"
#include "platform/backend/wayland/LastFrame.h"
#include "platform/backend/wayland/OwnLink.h"
#include "platform/backend/wayland/OwnWindowPresenter.h"
#include "platform/backend/wayland/WaylandPointer.h"
#include "platform/backend/wayland/WaylandSight.h"
#include "platform/backend/wayland/WindowPlacement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

WaylandWindowSystem::WaylandWindowSystem(bool ownConnection)
    : ownConnection_(ownConnection), sight_(std::make_unique<WaylandSight>()) {}

WaylandWindowSystem::~WaylandWindowSystem() = default;

std::unique_ptr<Presenter> WaylandWindowSystem::MakePresenter(QWidget* widget,
                                                              std::function<void()> paint) {
    return std::make_unique<QtPresenter>(widget, std::move(paint));
}

std::unique_ptr<Presenter> WaylandWindowSystem::FullScreenPresenter(QWidget* widget,
                                                                    std::function<void()> paint) {
    OwnLink* link = ownConnection_ ? OwnLink::Get() : nullptr;
    if (link == nullptr) {
        // Full screen through Qt's client, in the compositor's full-screen state.
        return nullptr;
    }
    auto silent = [sight = QPointer<WaylandSight>(sight_.get()),
                   window = QPointer<QWidget>(widget)](bool silent) {
        if (sight && window) {
            sight->FramesSilent(window, silent);
        }
    };
    return std::make_unique<OwnWindowPresenter>(widget, std::move(paint), *link, std::move(silent));
}

TPoint WaylandWindowSystem::CursorPos() const {
    return wayland::CursorPos();
}

QPoint WaylandWindowSystem::PointerAt(const QPoint& client, const QWidget* entered) {
    return wayland::PointerAt(client, entered);
}

void WaylandWindowSystem::FormShowing(QWidget* window, bool sizeFixed) {
    if (!sizeFixed) {
        fullScreen_ = window;
        // Placed before it shows, so its presenter is the one it shows with.
        fullScreenOwn_ = OwnWindowPresenter::Of(window) != nullptr;
    }
    wayland::FormShowing(window, sizeFixed);
}

void WaylandWindowSystem::BeforeHide(QWidget* window) {
    if (fullScreen_ == window) {
        fullScreen_ = nullptr;
    }
    if (OwnWindowPresenter* own = OwnWindowPresenter::Of(window)) {
        own->Unmap();
        return;
    }
    wayland::AwaitLastFrame(window);
}

void WaylandWindowSystem::WindowShown(QWidget* window) {
    if (OwnWindowPresenter* own = OwnWindowPresenter::Of(window)) {
        own->Map();
        sight_->ShownOwn(window);
        return;
    }
    sight_->Shown(window);
}

void WaylandWindowSystem::PlaceMaximised(QWidget* window, bool frameless) {
    if (frameless && OwnWindowPresenter::Of(window) != nullptr) {
        // The windows of the layer's own are the ones full screen; the widget only takes the
        // size that the compositor gives them, which a full-screen state would override.
        if (const QRect area = FullScreenArea(); !area.isEmpty()) {
            window->setGeometry(area);
        }
        return;
    }
    WindowSystem::PlaceMaximised(window, frameless);
}

void WaylandWindowSystem::WindowHidden(QWidget* window) {
    sight_->Hidden(window);
}

void WaylandWindowSystem::MoveFullScreen(QWidget* window, QScreen* monitor) {
    if (OwnWindowPresenter* own = OwnWindowPresenter::Of(window)) {
        own->MoveTo(monitor);
        return;
    }
    wayland::FullScreenOn(window, monitor);
}

bool WaylandWindowSystem::PlacedApart(const QWidget* one, const QWidget* other) const {
    return wayland::PlacedApart(one, other);
}

// mutter lays out monitors of scale 2 and more in their pixels and reports that layout as their
// logical size, which Qt 6.4 takes for the screen's size, while a full-screen window there gets
// that size divided by the scale. The compositor's reply to the full-screen request is the one
// that holds wherever the two differ, so the bounce stays within what the output shows.
QSize WaylandWindowSystem::ScreenSize() const {
    // Asked at every step of the picture.
    if (fullScreen_ != nullptr && fullScreen_->isVisible() &&
        (fullScreenOwn_ || fullScreen_->isFullScreen())) {
        return fullScreen_->size();
    }
    return allMonitors_ != nullptr ? allMonitors_->Bounds().size() : WindowSystem::ScreenSize();
}

void WaylandWindowSystem::SpanAllMonitors(bool all) {
    if (!all || !ownConnection_ || OwnLink::Get() == nullptr) {
        allMonitors_.reset();
    } else if (allMonitors_ == nullptr) {
        allMonitors_ = std::make_unique<AllMonitors>();
    }
}

QRect WaylandWindowSystem::FullScreenArea() const {
    return allMonitors_ != nullptr ? allMonitors_->Bounds() : WindowSystem::FullScreenArea();
}

QPoint WaylandWindowSystem::ScreenOrigin() const {
    return allMonitors_ != nullptr ? allMonitors_->Bounds().topLeft()
                                   : WindowSystem::ScreenOrigin();
}

// Qt 6.4's Wayland client can hang for good while it takes its connection down: when the
// program ends just after the connection's reader thread has been handed a read, the thread
// leaves without giving the read back, and the other reader waits for it forever. A program on
// Wayland therefore leaves once everything of its own has gone, without that teardown; the
// compositor drops the connection and what it held.
void WaylandWindowSystem::Leave(int exitCode) {
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // Leaving this way skips the leak check that would run at exit.
    __lsan_do_leak_check();
#endif
    std::_Exit(exitCode);
}
