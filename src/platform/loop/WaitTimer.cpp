#include "platform/loop/WaitTimer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

#if defined(KELVARO_GLIB_WAIT)
#include <glib.h>
#include <poll.h>
#endif

namespace {

constexpr int64_t Never = std::numeric_limits<int64_t>::max();

int64_t nowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct State {
    std::vector<WaitTimer*> timers; // every timer that exists, started or not
    WaitTimer* current = nullptr;   // whose tick is being served
    uint64_t serials = 0;
    bool installed = false;
    int readFd = -1; // whose reads are served in the wait
    std::shared_ptr<const std::function<bool()>> read;
};

// Never freed: glib may still wait after the program's statics are gone.
State& state() {
    static State* const instance = new State;
    return *instance;
}

#if defined(KELVARO_GLIB_WAIT)
static_assert(sizeof(GPollFD) == sizeof(pollfd), "glib polls the same records as poll");

gint servePoll(GPollFD* fds, guint count, gint timeout) {
    return WaitTimer::Serve(fds, count, timeout);
}
#endif

} // namespace

bool WaitTimer::Available() {
#if defined(KELVARO_GLIB_WAIT)
    // Qt's loop on the main thread waits on glib's default context.
    const QCoreApplication* application = QCoreApplication::instance();
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return application != nullptr && QThread::currentThread() == application->thread() &&
           dispatcher != nullptr && dispatcher->inherits("QEventDispatcherGlib");
#else
    return false;
#endif
}

WaitTimer::WaitTimer(std::function<void()> tick)
    : tick_(std::make_shared<const std::function<void()>>(std::move(tick))),
      serial_(++state().serials) {
    state().timers.push_back(this);
}

WaitTimer::~WaitTimer() {
    State& s = state();
    s.timers.erase(std::remove(s.timers.begin(), s.timers.end(), this), s.timers.end());
    if (s.current == this) {
        s.current = nullptr;
    }
}

void WaitTimer::Start(int interval) {
#if defined(KELVARO_GLIB_WAIT)
    State& s = state();
    if (!s.installed) {
        s.installed = true;
        g_main_context_set_poll_func(g_main_context_default(), servePoll);
    }
#endif
    active_ = true;
    period_ = static_cast<int64_t>(std::max(interval, 1)) * 1'000'000;
    due_ = nowNs() + period_;
}

void WaitTimer::Stop() {
    active_ = false;
}

bool WaitTimer::InTick() {
    return state().current != nullptr;
}

void WaitTimer::Defer(std::function<void()> work) {
    WaitTimer* timer = state().current;
    uint64_t serial = 0;
    if (timer != nullptr) {
        ++timer->held_;
        serial = timer->serial_;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [serial, work = std::move(work)] {
            work();
            if (WaitTimer* held = Find(serial)) {
                --held->held_;
            }
        },
        Qt::QueuedConnection);
}

WaitTimer* WaitTimer::Find(uint64_t serial) {
    for (WaitTimer* timer : state().timers) {
        if (timer->serial_ == serial) {
            return timer;
        }
    }
    return nullptr;
}

void WaitTimer::ServeReads(int fd, std::function<bool()> read) {
    State& s = state();
    s.readFd = read ? fd : -1;
    s.read = read ? std::make_shared<const std::function<bool()>>(std::move(read)) : nullptr;
}

int WaitTimer::ServeReady(void* fds, unsigned count, int ready) {
#if defined(KELVARO_GLIB_WAIT)
    State& s = state();
    if (ready != 1 || s.readFd < 0) {
        return ready;
    }
    // Only when nothing else is ready, so that whatever the loop waits for keeps its order.
    auto* polled = static_cast<pollfd*>(fds);
    for (unsigned i = 0; i < count; ++i) {
        if (polled[i].revents == 0) {
            continue;
        }
        if (polled[i].fd != s.readFd || polled[i].revents != POLLIN) {
            return ready;
        }
        const std::shared_ptr<const std::function<bool()>> read = s.read;
        if (!(*read)()) {
            return ready;
        }
        polled[i].revents = 0;
        return 0;
    }
#else
    (void)fds;
    (void)count;
#endif
    return ready;
}

int64_t WaitTimer::ServeDue(int64_t now) {
    State& s = state();
    // A tick may start, stop or delete timers, its own included: after each one the list is
    // looked at anew, and a timer that ticked is due again only an interval later.
    for (bool ticked = true; ticked;) {
        ticked = false;
        for (WaitTimer* timer : s.timers) {
            if (!timer->active_ || timer->held_ > 0 || timer->due_ > now) {
                continue;
            }
            timer->due_ += timer->period_;
            if (timer->due_ <= now) {
                timer->due_ = now + timer->period_;
            }
            const std::shared_ptr<const std::function<void()>> tick = timer->tick_;
            s.current = timer;
            (*tick)();
            s.current = nullptr;
            now = nowNs();
            ticked = true;
            break;
        }
    }
    return now;
}

int64_t WaitTimer::NextDue() {
    int64_t next = Never;
    for (const WaitTimer* timer : state().timers) {
        if (timer->active_ && timer->held_ == 0) {
            next = std::min(next, timer->due_);
        }
    }
    return next;
}

int WaitTimer::Serve(void* fds, unsigned count, int timeout) {
#if defined(KELVARO_GLIB_WAIT)
    if (InTick()) {
        // glib keeps the array of the loop's sources where an inner turn of the loop may free
        // it, under the outer turn that is waiting here: a tick may not run a loop of its own.
        qFatal("kelvaro: a timer's handler entered the event loop");
    }
    auto* polled = static_cast<pollfd*>(fds);
    const int64_t loopDue =
        timeout < 0 ? Never : nowNs() + static_cast<int64_t>(timeout) * 1'000'000;
    for (;;) {
        const int64_t now = ServeDue(nowNs());
        const int64_t until = std::min(loopDue, NextDue());
        int ready = 0;
        if (until == Never) {
            ready = poll(polled, count, -1);
        } else {
            const int64_t left = std::max<int64_t>(until - now, 0);
            const timespec wait{static_cast<time_t>(left / 1'000'000'000),
                                static_cast<long>(left % 1'000'000'000)};
            ready = ppoll(polled, count, &wait, nullptr);
        }
        ready = ServeReady(polled, count, ready);
        // Whatever the loop waits for comes first; glib handles an interrupted wait itself.
        if (ready != 0 || (loopDue != Never && nowNs() >= loopDue)) {
            return ready;
        }
    }
#else
    (void)fds;
    (void)count;
    (void)timeout;
    return -1;
#endif
}
