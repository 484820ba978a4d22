#include "platform/Timer.h"

#include "platform/Application.h"
#include "platform/loop/PaintsAfterTick.h"
#include "platform/loop/Rest.h"
#include "platform/loop/WaitTimer.h"

#include <QTimer>

#include <optional>

struct TTimer::Private : Rest::Listener {
    explicit Private(TTimer* owner) : owner(owner) {}
    // Nothing to draw for while the program rests: the countdown stops, and starts afresh when
    // it ends.
    void RestChanged() override { owner->Update(); }

    TTimer* owner;
    // Ticks are served in the event loop's wait where it waits in glib, else by a precise Qt
    // timer; either way they are due at their interval to the millisecond, like the system
    // timer they stand for.
    std::optional<WaitTimer> wait;
    std::optional<QTimer> timer;
};

TTimer::TTimer(TComponent* owner) : TComponent(owner), impl_(new Private(this)) {
    auto tick = [this] {
        if (onTimer_) {
            const PaintsAfterTick paints;
            Application->Guard([this] { onTimer_(this); });
        }
    };
    if (WaitTimer::Available()) {
        impl_->wait.emplace(tick);
    } else {
        impl_->timer.emplace();
        impl_->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(&*impl_->timer, &QTimer::timeout, tick);
    }
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(int interval) {
    if (interval == interval_) {
        return;
    }
    interval_ = interval;
    Update();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
    onTimer_ = std::move(handler);
    Update();
}

void TTimer::Update() {
    const bool ticks = enabled_ && interval_ > 0 && onTimer_ && !Rest::Resting();
    if (impl_->wait) {
        if (ticks) {
            impl_->wait->Start(interval_);
        } else {
            impl_->wait->Stop();
        }
    } else if (ticks) {
        impl_->timer->start(interval_);
    } else {
        impl_->timer->stop();
    }
}
