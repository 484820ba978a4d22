// The signals kelvaro-idle acts on (the ones that end it, and a child's end), taken as events of
// the loop through a signalfd instead of handlers that interrupt it.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// Blocks the signals in this thread and in every thread started after it; call it before
// anything starts a thread, so that the signals come only to the signalfd.
void BlockWatchedSignals();
// Gives the child its signals back: which ones a spawned saver must not inherit blocked.
void UnblockWatchedSignalsForChild(void* spawnAttributes);

class SignalWatch {
public:
    // ending: SIGTERM, SIGINT or SIGHUP came; childEnded: SIGCHLD came.
    SignalWatch(std::function<void(int)> ending, std::function<void()> childEnded);
    ~SignalWatch();
    bool ok() const { return fd_ >= 0; }

private:
    void read();

    int fd_ = -1;
    std::function<void(int)> ending_;
    std::function<void()> childEnded_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
