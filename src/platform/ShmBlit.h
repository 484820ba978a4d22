// The block copy of a bitmap onto a window, sent to the X server straight from shared memory
// that holds a copy of the bitmap's pixels: one request per copy and no pixels moved on our
// side. Only for X11 with MIT-SHM, 32-bit pixels on a 24-bit window; elsewhere Put refuses and
// the caller draws through Qt.
#pragma once

#include <memory>

class QImage;
class QPoint;
class QRect;
class QRegion;
class QWidget;

class ShmBlitter {
public:
    explicit ShmBlitter(QWidget* window);
    ~ShmBlitter();
    ShmBlitter(const ShmBlitter&) = delete;
    ShmBlitter& operator=(const ShmBlitter&) = delete;

    // Copies the part from of image to to on the window, clipped to clip. False when this
    // window or image cannot take this road; then nothing was sent.
    bool Put(const QImage& image, const QRect& from, const QPoint& to, const QRegion& clip);

private:
    struct Private;
    std::unique_ptr<Private> impl_;
};
