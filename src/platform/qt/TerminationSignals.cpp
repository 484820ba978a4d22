/*
 * Turns a signal into a call from the event loop by way of a pipe: the handler writes a byte, and
 * a socket notifier on the read end wakes, reads it and runs the callback. The pipe belongs to the
 * process and stays open, the notifier to the object.
 */
#include "platform/qt/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#if !defined(_WIN32)
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}
#endif

} // namespace

struct TerminationSignals::Private {
    std::unique_ptr<QSocketNotifier> notifier;
};

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : impl_(new Private) {
#if !defined(_WIN32)
    if (signalPipe[0] < 0 && pipe(signalPipe) != 0) {
        return;
    }
    fcntl(signalPipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(signalPipe[1], F_SETFD, FD_CLOEXEC);
    // A full pipe then makes write fail at once instead of blocking inside the signal handler.
    fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    impl_->notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(
        impl_->notifier.get(), &QSocketNotifier::activated, [onSignal = std::move(onSignal)] {
            // One read takes up to sixteen bytes, so signals close together may end in a single
            // call.
            char drained[16];
            [[maybe_unused]] const ssize_t got = read(signalPipe[0], drained, sizeof drained);
            onSignal();
        });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
#else
    (void)onSignal;
#endif
}

TerminationSignals::~TerminationSignals() = default;
