#include "platform/backend/wayland/WaylandSight.h"

#include "platform/loop/Rest.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

WaylandSight::~WaylandSight() {
    Rest::Clear();
}

void WaylandSight::Shown(QWidget* window) {
    window->winId();
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || std::find(shown_.begin(), shown_.end(), handle) != shown_.end()) {
        return;
    }
    handle->installEventFilter(this);
    shown_.emplace_back(handle);
    Update();
}

void WaylandSight::ShownOwn(QWidget* window) {
    if (std::find(own_.begin(), own_.end(), window) == own_.end()) {
        own_.emplace_back(window);
    }
    Update();
}

void WaylandSight::Hidden(QWidget* window) {
    std::erase_if(own_,
                  [window](const QPointer<QWidget>& one) { return one.isNull() || one == window; });
    QWindow* handle = window->windowHandle();
    if (handle != nullptr) {
        handle->removeEventFilter(this);
    }
    shown_.erase(std::remove_if(shown_.begin(), shown_.end(),
                                [handle](const QPointer<QWindow>& one) {
                                    return one.isNull() || one == handle;
                                }),
                 shown_.end());
    // Shown again, the window starts with no frame callback overdue.
    std::erase(silent_, window);
    Update();
}

void WaylandSight::FramesSilent(QWidget* window, bool silent) {
    std::erase_if(silent_,
                  [window](const QPointer<QWidget>& one) { return one.isNull() || one == window; });
    if (silent) {
        silent_.emplace_back(window);
    }
    Update();
}

bool WaylandSight::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose) {
        // Qt sets the window's exposure before it sends the event.
        Update();
    }
    return QObject::eventFilter(watched, event);
}

void WaylandSight::Update() {
    bool any = false;
    bool seen = false;
    for (const QPointer<QWindow>& window : shown_) {
        if (window) {
            any = true;
            const bool silent =
                std::any_of(silent_.begin(), silent_.end(), [&](const QPointer<QWidget>& one) {
                    return one && one->windowHandle() == window;
                });
            seen = seen || (window->isExposed() && !silent);
        }
    }
    for (const QPointer<QWidget>& window : own_) {
        if (window) {
            any = true;
            seen =
                seen || std::none_of(silent_.begin(), silent_.end(),
                                     [&](const QPointer<QWidget>& one) { return one == window; });
        }
    }
    Rest::Set(Rest::Reason::Covered, any && !seen);
}
