// Whether the cursor position carried by a mouse-move message has travelled farther from the
// start than the threshold allows, along either axis.
#pragma once

#include "platform/Types.h"

#include <cstdint>

// Each half of the message parameter is a signed 16-bit coordinate: a monitor left of or above
// the primary one lies at negative screen coordinates, and read unsigned a pixel there would be
// some 65000 pixels away from a start on the primary monitor. Within 0 to 32767, all that one
// monitor gives, both readings agree.
inline bool TravelExceeded(int32_t lParam, TPoint start, int16_t threshold) {
    const auto bits = static_cast<uint32_t>(lParam);
    const int32_t dx = static_cast<int16_t>(bits & 0xFFFFu) - start.X;
    if ((dx < 0 ? -dx : dx) > threshold) {
        return true;
    }
    const int32_t dy = static_cast<int16_t>(bits >> 16) - start.Y;
    return (dy < 0 ? -dy : dy) > threshold;
}
