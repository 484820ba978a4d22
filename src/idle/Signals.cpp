/*
 * Takes four signals from a signalfd in the event loop, so that the callbacks run as ordinary loop
 * code. Blocking, signalfd and spawned child share one set: a signal left unblocked would still
 * have its usual effect instead of waiting to be read.
 */
#include "idle/Signals.h"

#include "idle/EventLoop.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
        sigaddset(&set, number);
    }
    return set;
}

} // namespace

void BlockWatchedSignals() {
    sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void UnblockWatchedSignalsForChild(void* spawnAttributes) {
    auto* attributes = static_cast<posix_spawnattr_t*>(spawnAttributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t watched = watchedSignals();
    // A blocked mask survives exec, so the child gets an empty one. Both settings take effect only
    // if the attributes also carry the POSIX_SPAWN_SETSIGMASK and POSIX_SPAWN_SETSIGDEF flags.
    posix_spawnattr_setsigmask(attributes, &none);
    posix_spawnattr_setsigdefault(attributes, &watched);
}

SignalWatch::SignalWatch(EventLoop& loop, std::function<void(int)> ending,
                         std::function<void()> childEnded)
    : loop_(loop), ending_(std::move(ending)), childEnded_(std::move(childEnded)) {
    sigset_t set = watchedSignals();
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ >= 0) {
        watch_ = loop_.add({fd_, nullptr, [this](short) { read(); }});
    } else {
        error_ = errno;
    }
}

SignalWatch::~SignalWatch() {
    if (fd_ >= 0) {
        loop_.remove(watch_);
        close(fd_);
    }
}

void SignalWatch::read() {
    signalfd_siginfo info{};
    // Reads until the non-blocking descriptor is empty. Pending SIGCHLDs merge, so one
    // childEnded_() call may stand for several ended children.
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGCHLD) {
            childEnded_();
        } else {
            ending_(static_cast<int>(info.ssi_signo));
        }
    }
}
