// While one lives, work that waits for the end of the tick under way (a frame that a presenter
// draws itself) waits for its end. A timer tick holds one: the system paints as soon as nothing
// else is queued, which after a tick is at once, and this spares each frame a wake-up of the
// loop. Only the layer's own sources include it.
#pragma once

#include <functional>

class PaintsAfterTick {
public:
    PaintsAfterTick();
    ~PaintsAfterTick();
    PaintsAfterTick(const PaintsAfterTick&) = delete;
    PaintsAfterTick& operator=(const PaintsAfterTick&) = delete;

    // Runs work at the end of the tick under way, for owner; false, with nothing kept, when no
    // tick is under way.
    static bool Enlist(const void* owner, std::function<void()> work);
    // Owner goes: what it enlisted does not run.
    static void Withdraw(const void* owner);
};
