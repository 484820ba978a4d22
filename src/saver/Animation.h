// One step of the picture's drift along one axis, the bounce at the screen's edges, and the
// range its start is drawn from.
#pragma once

#include <algorithm>
#include <cstdint>

// Moves pos by step in direction dir, then turns dir round at an edge: towards the start once
// the far edge reaches the screen's size, towards the end once pos has gone step pixels or more
// beyond the start. All in 16-bit arithmetic, both tests inclusive.
inline void StepAndBounce(int16_t& pos, int16_t& dir, uint8_t step, int16_t size, int16_t screen) {
    pos = static_cast<int16_t>(pos + step * dir);
    if (static_cast<int16_t>(pos + size) >= screen) {
        dir = -1;
    } else if (pos <= -static_cast<int16_t>(step)) {
        dir = 1;
    }
}

// Start positions are drawn from 0 to StartPositionRange - 1 along each axis.
constexpr int StartPositionRange = 200;

// How many start positions a picture of size has on a screen: all of them on a screen larger
// than the range, which leaves some of the picture on it from any start. A smaller screen (a
// screen locker's preview window) keeps those from which the whole picture shows, and a
// picture larger than it starts at 0.
inline int StartRange(int16_t size, int screen) {
    if (screen > StartPositionRange) {
        return StartPositionRange;
    }
    return std::clamp(screen - size + 1, 1, StartPositionRange);
}
