// kelvaro-idle's one loop: a poll(2) over the few descriptors it waits on (the display or
// compositor, the session bus, the signals), with no timer of its own, so that it sleeps until
// one of them has something to say.
#pragma once

#include <functional>
#include <optional>
#include <vector>

class EventLoop {
public:
    // What a descriptor is waited for next: poll(2)'s events, and how long at most (-1: no limit),
    // for a library that has a deadline of its own, such as a bus call's reply.
    struct Wait {
        short events = 0;
        int timeoutMs = -1;
    };
    struct Watch {
        int fd = -1;
        // Called before each wait: handles what a library has already queued, then says what to
        // wait for.
        std::function<Wait()> prepare;
        // The descriptor is ready (revents), or its time ran out (0).
        std::function<void(short revents)> ready;
    };

    // Returns the watch's handle for remove().
    int add(Watch watch);
    void remove(int handle);
    // Ends run() with this code once the handler that asks it has returned.
    void exit(int code);
    int run();

private:
    struct Entry {
        int handle;
        Watch watch;
    };
    std::vector<Entry> entries_;
    int lastHandle_ = 0;
    std::optional<int> exitCode_;
};
