#include "platform/loop/PaintsAfterTick.h"

#include <utility>
#include <vector>

namespace {

struct Waiting {
    const void* owner;
    std::function<void()> work;
};

int ticksUnderWay = 0;
std::vector<Waiting> waitingForTickEnd;

} // namespace

PaintsAfterTick::PaintsAfterTick() {
    ++ticksUnderWay;
}

PaintsAfterTick::~PaintsAfterTick() {
    --ticksUnderWay;
    // A paint may free a form or invalidate again; each is taken off the list before it paints.
    while (!waitingForTickEnd.empty()) {
        std::function<void()> work = std::move(waitingForTickEnd.back().work);
        waitingForTickEnd.pop_back();
        work();
    }
}

bool PaintsAfterTick::Enlist(const void* owner, std::function<void()> work) {
    if (ticksUnderWay == 0) {
        return false;
    }
    waitingForTickEnd.push_back({owner, std::move(work)});
    return true;
}

void PaintsAfterTick::Withdraw(const void* owner) {
    std::erase_if(waitingForTickEnd, [owner](const Waiting& one) { return one.owner == owner; });
}
