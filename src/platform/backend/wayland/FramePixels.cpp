#include "platform/backend/wayland/FramePixels.h"

#include <cstring>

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

bool SameLayout(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ||
           image.format() == QImage::Format_ARGB32_Premultiplied;
}

void CopyInto(QImage& into, const QImage& source, const QRect& from, const QPoint& to,
              const QRegion& clip) {
    const QRect bounds = into.rect() & QRect(to, from.size());
    uchar* const target = into.bits();
    const uchar* const pixels = source.constBits();
    const auto targetLine = static_cast<std::size_t>(into.bytesPerLine());
    const auto sourceLine = static_cast<std::size_t>(source.bytesPerLine());
    for (const QRect& part : clip) {
        const QRect rect = part & bounds;
        if (rect.isEmpty()) {
            continue;
        }
        const QPoint at = from.topLeft() + (rect.topLeft() - to);
        const std::size_t bytes = static_cast<std::size_t>(rect.width()) * 4;
        uchar* line = target + static_cast<std::size_t>(rect.y()) * targetLine +
                      static_cast<std::size_t>(rect.x()) * 4;
        const uchar* read = pixels + static_cast<std::size_t>(at.y()) * sourceLine +
                            static_cast<std::size_t>(at.x()) * 4;
        for (int row = 0; row < rect.height(); ++row, line += targetLine, read += sourceLine) {
            std::memcpy(line, read, bytes);
        }
    }
}

} // namespace wayland
