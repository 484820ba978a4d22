// One face for what each desktop offers to learn that its user is idle: the X server's idle
// counter, a compositor's idle protocol, or mutter's idle monitor.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class EventLoop;

class IdleSource {
public:
    struct Handlers {
        // The user has been idle for the set time (once per idle period).
        std::function<void()> idle;
        // The user is back: the first input after idle was reported.
        std::function<void()> resumed;
        // The display, compositor or desktop has gone; nothing more will come.
        std::function<void()> lost;
        // What kept the screen on through the display itself (keptOn) is gone.
        std::function<void()> released;
    };

    virtual ~IdleSource() = default;
    // What it is, for --verbose.
    virtual const char* name() const = 0;
    // Begins to watch for idle periods of the given length, in the loop's waits.
    virtual void start(EventLoop& loop, std::chrono::milliseconds after, Handlers handlers) = 0;
    // Counts the idle period again from now, as if the user had just been active, but without
    // reporting resumed; used when whatever kept the saver away is gone while the user is idle.
    virtual void restart() = 0;
    // Whether a program keeps the screen on through the display itself, beside the desktop's
    // inhibitors, which are asked elsewhere.
    virtual bool keptOn() const { return false; }
    // For --verbose, once started: how such programs are seen; empty where the display offers
    // programs no way of their own.
    virtual std::string wishes() const { return {}; }
};
