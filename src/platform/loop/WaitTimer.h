// Stands in for the system timer's tick messages where Qt's event loop waits in glib (Linux):
// the due times are kept here and the ticks are served inside the loop's own wait, so that a
// tick costs one wake of the program and no turn of the loop. Covers what the timer component
// asks for: start with an interval, stop, ticks on the main thread, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class WaitTimer {
public:
    // Whether the program's event loop waits in glib. Elsewhere the timer component uses Qt's
    // own timers.
    static bool Available();

    explicit WaitTimer(std::function<void()> tick);
    ~WaitTimer();
    WaitTimer(const WaitTimer&) = delete;
    WaitTimer& operator=(const WaitTimer&) = delete;

    // Starts the countdown anew: the first tick is due interval ms from now, the next ones on
    // the same schedule, and a tick that comes late does not bring the later ones forward.
    void Start(int interval);
    void Stop();
    bool Active() const { return active_; }

    // Whether a tick is being served now. Work that needs a loop of its own (a modal box)
    // cannot run inside the wait: Defer hands it to the event loop, and the timer whose tick
    // asked for it does not tick again until it is done.
    static bool InTick();
    static void Defer(std::function<void()> work);

    // A descriptor among the loop's sources whose reads are served inside the wait as well:
    // when it alone is ready, read takes what came and says whether that is all (true), so
    // that the wait goes on without a turn of the loop, or whether the loop must see it ready
    // (false). A read has the limits of a tick: it may not enter the event loop. A descriptor
    // of -1 stops the serving.
    static void ServeReads(int fd, std::function<bool()> read);

    // The wait itself, in place of glib's poll: serves the ticks that fall due while the loop
    // waits for its own sources, and the reads of ServeReads.
    static int Serve(void* fds, unsigned count, int timeout);

private:
    static int64_t ServeDue(int64_t now);
    static int64_t NextDue();
    static WaitTimer* Find(uint64_t serial);
    static int ServeReady(void* fds, unsigned count, int ready);

    // Shared, so that a tick keeps its handler alive if it deletes its timer.
    std::shared_ptr<const std::function<void()>> tick_;
    uint64_t serial_;
    bool active_ = false;
    int held_ = 0;
    int64_t period_ = 0;
    int64_t due_ = 0;
};
