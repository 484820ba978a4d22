#include "platform/Timer.h"

#include "platform/Application.h"
#include "platform/Presenter.h"

#include <QTimer>

struct TTimer::Private {
    QTimer timer;
};

TTimer::TTimer(TComponent* owner) : TComponent(owner), impl_(new Private) {
    // Ticks are due at their interval to the millisecond, like the system timer they stand for.
    impl_->timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
        if (onTimer_) {
            const PaintsAfterTick paints;
            Application->Guard([this] { onTimer_(this); });
        }
    });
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
    if (enabled_ && interval_ > 0 && onTimer_) {
        impl_->timer.start(interval_);
    } else {
        impl_->timer.stop();
    }
}
