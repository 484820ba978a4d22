// Whether the cursor position carried by a mouse-move message has travelled farther from the
// start than the threshold allows, along either axis.
#pragma once

#include "platform/Types.h"

#include <cstdint>

inline bool TravelExceeded(int32_t lParam, TPoint start, int16_t threshold) {
    const auto bits = static_cast<uint32_t>(lParam);
    const int32_t dx = static_cast<int32_t>(bits & 0xFFFFu) - start.X;
    if ((dx < 0 ? -dx : dx) > threshold) {
        return true;
    }
    const int32_t dy = static_cast<int32_t>(bits >> 16) - start.Y;
    return (dy < 0 ? -dy : dy) > threshold;
}
