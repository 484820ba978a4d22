/*
 * Keeps one flag for each reason to rest and tells the listeners only when the first reason begins
 * or the last one ends: Covered followed by Blanked gives one call, not two.
 */
#include "platform/loop/Rest.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

std::array<bool, static_cast<std::size_t>(Rest::Reason::Count)> reasons{};
bool resting = false;
std::vector<Rest::Listener*> listeners;

void update() {
    const bool now = std::any_of(reasons.begin(), reasons.end(), [](bool held) { return held; });
    if (now == resting) {
        return;
    }
    resting = now;
    // A listener may go while the others are told; the list is walked over a copy.
    const std::vector<Rest::Listener*> told = listeners;
    for (Rest::Listener* listener : told) {
        // A listener destroyed by an earlier one's call is no longer in the live list, and its
        // pointer in the copy must not be used.
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end()) {
            listener->RestChanged();
        }
    }
}

} // namespace

bool Rest::Resting() {
    return resting;
}

void Rest::Set(Reason reason, bool holds) {
    reasons[static_cast<std::size_t>(reason)] = holds;
    update();
}

void Rest::Clear() {
    reasons.fill(false);
    update();
}

Rest::Listener::Listener() {
    listeners.push_back(this);
}

Rest::Listener::~Listener() {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), this), listeners.end());
}
