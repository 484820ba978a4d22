// The block copy of a bitmap onto an X window, any window of the display, sent to the X server
// straight from shared memory that holds a copy of the bitmap's pixels: one request per copy and
// no pixels moved on our side. Only for X11 with MIT-SHM, 32-bit pixels on a 24-bit window;
// elsewhere Put refuses and the caller draws through Qt.
#pragma once

#include <QtGlobal>

#include <memory>

class QImage;
class QPoint;
class QRect;

class ShmBlitter {
public:
    // Whether the program's display speaks MIT-SHM with pixels in the bitmaps' byte order.
    static bool Available();

    ShmBlitter();
    ~ShmBlitter();
    ShmBlitter(const ShmBlitter&) = delete;
    ShmBlitter& operator=(const ShmBlitter&) = delete;

    // Copies the part from of image to to on the X window target, clipped to the rectangles
    // of clip (count of them, banded like a region's). False when this window or image cannot
    // take this road; then nothing was sent.
    bool Put(quintptr target, const QImage& image, const QRect& from, const QPoint& to,
             const QRect* clip, int count);

private:
    struct Private;
    std::unique_ptr<Private> impl_;
};
