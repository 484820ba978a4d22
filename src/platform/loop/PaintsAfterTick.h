// While one lives, work that waits for the end of the tick under way (a frame that a presenter
// draws itself) waits for its end. A timer tick holds one: the system paints as soon as nothing
// else is queued, which after a tick is at once, and this spares each frame a wake-up of the
// loop. Only the layer's own sources include it.
#pragma once

class PaintsAfterTick {
public:
    PaintsAfterTick();
    ~PaintsAfterTick();
    PaintsAfterTick(const PaintsAfterTick&) = delete;
    PaintsAfterTick& operator=(const PaintsAfterTick&) = delete;

    // What waits for a tick's end.
    class Waiter {
    public:
        virtual void TickEnded() = 0;

    protected:
        ~Waiter();
    };
    // Enlists waiter for the end of the tick under way; false when no tick is under way.
    static bool Enlist(Waiter* waiter);
};
