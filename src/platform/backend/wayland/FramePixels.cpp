/*
 * Multiplies each rectangle's corner and size: at scale 2, (3, 4) sized 5x6 becomes (6, 8) sized
 * 10x12.
 */
#include "platform/backend/wayland/FramePixels.h"

namespace wayland {

QRegion Scaled(const QRegion& area, int scale) {
    if (scale == 1) {
        return area;
    }
    QRegion device;
    for (const QRect& rect : area) {
        device += QRect(rect.topLeft() * scale, rect.size() * scale);
    }
    return device;
}

} // namespace wayland
