// One step of the picture's drift along one axis, and the bounce at the screen's edges.
#pragma once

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
