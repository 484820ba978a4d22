// The pixel work that both Wayland presenters do on a frame: regions in device pixels, whether
// an image holds the buffers' layout, and rows of a picture copied into a buffer within a clip.
// Only the layer's own sources include it.
#pragma once

#include <QImage>
#include <QRegion>

class QColor;

namespace wayland {

// area in device pixels at a whole-number scale.
QRegion Scaled(const QRegion& area, int scale);

// Pixels of 0xffRRGGBB, which an opaque premultiplied image holds as they are and which are the
// buffers' XRGB8888.
bool SameLayout(const QImage& image);

// Copies the part from of source that lands at to in into, within clip; both images of the
// same layout.
void CopyInto(QImage& into, const QImage& source, const QRect& from, const QPoint& to,
              const QRegion& clip);

} // namespace wayland
