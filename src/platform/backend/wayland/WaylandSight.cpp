#include "platform/backend/wayland/WaylandSight.h"

#include "platform/backend/wayland/MutterPowerSave.h"
#include "platform/backend/wayland/OutputPower.h"
#include "platform/loop/Rest.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {

// How long a Qt window counts as seen after it last asked for a frame or was exposed anew: Qt
// takes a window whose frame goes without its callback for a tenth of a second as unexposed,
// so by then a frame asked for has been called back or Qt has told that it is overdue.
constexpr auto StirLasts = std::chrono::milliseconds(200);

} // namespace

WaylandSight::WaylandSight() {
    auto dark = [this](bool dark) {
        dark_ = dark;
        Update();
    };
    power_ = OutputPower::Open(dark);
    if (!power_) {
        powerSave_ = MutterPowerSave::Open(dark);
    }
    stale_.setSingleShot(true);
    connect(&stale_, &QTimer::timeout, this, &WaylandSight::Update);
}

WaylandSight::~WaylandSight() {
    Rest::Clear();
}

void WaylandSight::Shown(QWidget* window) {
    window->winId();
    QWindow* handle = window->windowHandle();
    if (handle == nullptr ||
        std::any_of(shown_.begin(), shown_.end(),
                    [handle](const QtWindow& one) { return one.window == handle; })) {
        return;
    }
    handle->installEventFilter(this);
    shown_.push_back({handle, Clock::now()});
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
    std::erase_if(shown_, [handle](const QtWindow& one) {
        return one.window.isNull() || one.window == handle;
    });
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
    const QEvent::Type type = event->type();
    if (type == QEvent::UpdateRequest || type == QEvent::Expose) {
        auto* window = static_cast<QWindow*>(watched);
        // Qt delivers a window's update request, which its paint follows, once the frame before
        // has been called back; an expose that leaves the window exposed is the compositor's
        // word that it shows, or comes with a frame callback that had been overdue.
        const bool stirs = type == QEvent::UpdateRequest || window->isExposed();
        for (QtWindow& one : shown_) {
            if (one.window == window && stirs) {
                const bool counted = Clock::now() - one.stirred < StirLasts;
                one.stirred = Clock::now();
                if (counted && type == QEvent::UpdateRequest) {
                    // Every frame of an animated window asks: only a change needs a new look.
                    return QObject::eventFilter(watched, event);
                }
            }
        }
        // Qt sets the window's exposure before it sends the event.
        Update();
    }
    return QObject::eventFilter(watched, event);
}

bool WaylandSight::Silent(const QWindow* window) const {
    return std::any_of(silent_.begin(), silent_.end(), [&](const QPointer<QWidget>& one) {
        return one && one->windowHandle() == window;
    });
}

void WaylandSight::Update() {
    bool any = false;
    // Whether a window asks for frames, and so whether the compositor's answers tell anything.
    bool asking = false;
    bool seen = false;
    for (const QPointer<QWidget>& window : own_) {
        if (window) {
            any = true;
            asking = true;
            seen =
                seen || std::none_of(silent_.begin(), silent_.end(),
                                     [&](const QPointer<QWidget>& one) { return one == window; });
        }
    }
    const Clock::time_point now = Clock::now();
    bool exposed = false;
    // How long the freshest of the Qt windows that count as seen goes on counting.
    Clock::duration lasts{};
    for (const QtWindow& one : shown_) {
        if (!one.window) {
            continue;
        }
        any = true;
        const Clock::duration age = now - one.stirred;
        if (!one.window->isExposed() || Silent(one.window)) {
            // A frame of its own has gone unanswered.
            asking = true;
        } else if (age < StirLasts) {
            asking = true;
            seen = true;
            lasts = std::max(lasts, StirLasts - age);
        } else {
            exposed = true;
        }
    }
    if (!asking) {
        // Nothing asks for frames (a dialog nobody touches, a form between two slow steps):
        // the windows' exposure is all there is to go by, and the program does not rest on a
        // silence it never put to the test.
        seen = exposed;
    }
    if (lasts > Clock::duration::zero()) {
        stale_.start(std::chrono::duration_cast<std::chrono::milliseconds>(lasts) +
                     std::chrono::milliseconds(1));
    } else {
        stale_.stop();
    }
    const bool covered = any && !seen;
    Rest::Set(Rest::Reason::Covered, covered);
    if (power_) {
        if (!any) {
            power_->Forget();
        } else {
            // Under a lock screen or on another workspace the program rests whatever the
            // outputs do, and a look at them would only wake it; what they last showed holds
            // meanwhile.
            power_->Watch(!covered);
        }
    }
    Rest::Set(Rest::Reason::MonitorOff, any && dark_);
}
