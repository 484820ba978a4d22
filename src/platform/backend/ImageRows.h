// The pixel work that every presenter drawing its own frames does on a block copy: whether an
// image holds the layout of 0xffRRGGBB pixels, and rows of a picture copied into a frame within
// a clip. Inline, because the copy runs for every step of the picture and its rectangle
// arithmetic would otherwise call into Qt's library. Only the layer's own sources include it.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstddef>
#include <cstring>

namespace image_rows {

// Pixels of 0xffRRGGBB, which an opaque premultiplied image holds as they are, and which are
// also the Wayland buffers' XRGB8888.
inline bool SameLayout(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ||
           image.format() == QImage::Format_ARGB32_Premultiplied;
}

// a & b.
inline QRect Overlap(const QRect& a, const QRect& b) {
    const int left = a.left() > b.left() ? a.left() : b.left();
    const int top = a.top() > b.top() ? a.top() : b.top();
    const int right = a.right() < b.right() ? a.right() : b.right();
    const int bottom = a.bottom() < b.bottom() ? a.bottom() : b.bottom();
    if (left > right || top > bottom) {
        return QRect();
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Copies the part from of source that lands at to in into, within clip (anything that iterates
// as rectangles); both images of the same layout.
template <class Rects>
void CopyInto(QImage& into, const QImage& source, const QRect& from, const QPoint& to,
              const Rects& clip) {
    // A clip lies inside the copy and the image already, but for an image that shrank.
    const QRect bounds = Overlap(into.rect(), QRect(to, from.size()));
    uchar* const target = into.bits();
    const uchar* const pixels = source.constBits();
    const auto targetLine = static_cast<std::size_t>(into.bytesPerLine());
    const auto sourceLine = static_cast<std::size_t>(source.bytesPerLine());
    for (const QRect& part : clip) {
        const QRect rect = Overlap(part, bounds);
        if (rect.isNull()) {
            continue;
        }
        const QPoint at = from.topLeft() + (rect.topLeft() - to);
        const std::size_t bytes = static_cast<std::size_t>(rect.width()) * 4;
        uchar* line = target + static_cast<std::size_t>(rect.y()) * targetLine +
                      static_cast<std::size_t>(rect.x()) * 4;
        const uchar* read = pixels + static_cast<std::size_t>(at.y()) * sourceLine +
                            static_cast<std::size_t>(at.x()) * 4;
        if (bytes == 4) {
            // The strip a step of one pixel leaves: a column, one pixel a row, which a copy of
            // known size moves without a call.
            for (int row = 0; row < rect.height(); ++row, line += targetLine, read += sourceLine) {
                std::memcpy(line, read, 4);
            }
            continue;
        }
        for (int row = 0; row < rect.height(); ++row, line += targetLine, read += sourceLine) {
            std::memcpy(line, read, bytes);
        }
    }
}

} // namespace image_rows
