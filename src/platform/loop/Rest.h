// The layer's rest while nothing of the program can be seen: a lock screen or another window
// covers it, the screen is blanked or the monitor is off, the compositor shows something else.
// The window systems report why; while any reason holds, the program's timers do not tick, so
// nothing wakes the program for frames, and once something can be seen again they start their
// countdown afresh: the picture goes on from where it stood, with no steps to catch up. The
// program never learns of it. Only the layer's own sources include it.
#pragma once

#include <functional>

class Rest {
public:
    enum class Reason { Covered, Blanked, MonitorOff, Count };

    // Whether the program rests now.
    static bool Resting();
    // One reason begins or ends.
    static void Set(Reason reason, bool holds);
    // Forgets every reason, as when the windows they were about have gone.
    static void Clear();

    // Called whenever Resting changes; what a timer needs to stop and start again.
    class Listener {
    public:
        Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;
        virtual void RestChanged() = 0;

    protected:
        ~Listener();
    };
};
