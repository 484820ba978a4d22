#include "platform/loop/PaintsAfterTick.h"

#include <algorithm>
#include <vector>

namespace {

int ticksUnderWay = 0;
std::vector<PaintsAfterTick::Waiter*> waitingForTickEnd;

} // namespace

PaintsAfterTick::PaintsAfterTick() {
    ++ticksUnderWay;
}

PaintsAfterTick::~PaintsAfterTick() {
    --ticksUnderWay;
    // A paint may free a form or invalidate again; each is taken off the list before it paints.
    while (!waitingForTickEnd.empty()) {
        Waiter* waiter = waitingForTickEnd.back();
        waitingForTickEnd.pop_back();
        waiter->TickEnded();
    }
}

PaintsAfterTick::Waiter::~Waiter() {
    waitingForTickEnd.erase(std::remove(waitingForTickEnd.begin(), waitingForTickEnd.end(), this),
                            waitingForTickEnd.end());
}

bool PaintsAfterTick::Enlist(Waiter* waiter) {
    if (ticksUnderWay == 0) {
        return false;
    }
    waitingForTickEnd.push_back(waiter);
    return true;
}
