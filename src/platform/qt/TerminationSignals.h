// The usual termination signals (SIGTERM, SIGINT, SIGHUP) delivered through the event loop: a
// signal handler may do next to nothing, so it only wakes the loop, which then runs the
// program's reaction. Only the layer's own sources include it.
#pragma once

#include <functional>
#include <memory>

class TerminationSignals {
public:
    // From now on each of the signals runs onSignal from the loop.
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    struct Private;
    std::unique_ptr<Private> impl_;
};
