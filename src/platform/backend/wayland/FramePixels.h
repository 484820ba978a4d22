// Regions in device pixels, which both Wayland presenters draw their frames in (the block copy
// itself is ImageRows'). Only the layer's own sources include it.
#pragma once

#include <QRegion>

namespace wayland {

// area in device pixels at a whole-number scale.
QRegion Scaled(const QRegion& area, int scale);

} // namespace wayland
