// The signals kelvaro-idle acts on (the ones that end it, and a child's end), taken as events of
// the loop through a signalfd instead of handlers that interrupt it.
#pragma once

#include <functional>

class EventLoop;

// Blocks the signals, so that they come only to the signalfd; call it before anything starts a
// thread, which would otherwise take them.
void BlockWatchedSignals();
// Gives the child its signals back: which ones a spawned saver must not inherit blocked.
void UnblockWatchedSignalsForChild(void* spawnAttributes);

class SignalWatch {
public:
    // ending: SIGTERM, SIGINT or SIGHUP came; childEnded: SIGCHLD came.
    SignalWatch(EventLoop& loop, std::function<void(int)> ending, std::function<void()> childEnded);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Why it could not open, as errno said.
    int error() const { return error_; }

private:
    void read();

    EventLoop& loop_;
    int fd_ = -1;
    int error_ = 0;
    int watch_ = 0;
    std::function<void(int)> ending_;
    std::function<void()> childEnded_;
};
