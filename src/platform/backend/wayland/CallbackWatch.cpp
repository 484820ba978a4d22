/*
 * Turns a polled answer into notices of change: the timer and the event loop both end in Check,
 * and Set alone starts or stops them and calls tell_. While nothing is silent neither runs, so the
 * first silence is found by a call to Check from outside.
 */
#include "platform/backend/wayland/CallbackWatch.h"

#include <QAbstractEventDispatcher>

#include <utility>

namespace {

// How often a silent compositor's frame callback is looked for at the latest.
constexpr int FallbackMs = 1000;

} // namespace

CallbackWatch::CallbackWatch(std::function<bool()> overdue, std::function<void(bool)> tell)
    : overdue_(std::move(overdue)), tell_(std::move(tell)) {
    fallback_.setInterval(FallbackMs);
    QObject::connect(&fallback_, &QTimer::timeout, [this] { Check(); });
}

// A watch destroyed while silent still calls tell_(false) here, so whatever tell_ uses has to
// outlive it.
CallbackWatch::~CallbackWatch() {
    QObject::disconnect(beforeWait_);
    Reset();
}

void CallbackWatch::Check() {
    Set(overdue_());
}

void CallbackWatch::Reset() {
    Set(false);
}

void CallbackWatch::Set(bool silent) {
    if (silent == silent_) {
        return;
    }
    silent_ = silent;
    if (silent_) {
        beforeWait_ =
            QObject::connect(QAbstractEventDispatcher::instance(),
                             &QAbstractEventDispatcher::aboutToBlock, [this] { Check(); });
        fallback_.start();
    } else {
        QObject::disconnect(beforeWait_);
        fallback_.stop();
    }
    if (tell_) {
        tell_(silent_);
    }
}
