// One frame that a Wayland presenter draws into a buffer of ShmBuffers: between Begin and
// Finish the form draws through Painter and BlockCopy; block copies go straight into the
// buffer, and whatever of the frame they did not draw whole is brought up to date from the
// buffer shown last before a painter blends with it, or at the end. Only the layer's own
// sources include it.
#pragma once

#include "platform/backend/wayland/ShmBuffers.h"

#include <QPainter>
#include <QRegion>

#include <optional>

class BufferFrame {
public:
    // Starts a frame of region (client coordinates) at scale into target; window is what the
    // window shows where no buffer shows it (an empty image when a buffer always does). What
    // of the buffer lies outside the frame is brought up to date at once.
    void Begin(ShmBuffers& buffers, ShmBuffers::Buffer* target, const QRegion& region, int scale,
               const QImage& window);
    bool Active() const { return target_ != nullptr; }
    // Device pixels of the frame that are up to date already (drawn whole by the caller).
    void Drawn(const QRegion& device) { drawn_ += device; }

    QPainter* Painter();
    bool BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                   int sourceY);

    // Ends the drawing: the whole frame is up to date in the buffer, which is to be committed
    // with Damage.
    void Finish();
    void Clear();

    ShmBuffers::Buffer* Target() const { return target_; }
    const QRegion& Region() const { return region_; }
    const QRegion& Damage() const { return device_; }
    QImage& Pixels() const { return ShmBuffers::Pixels(target_); }

private:
    void Refresh();

    ShmBuffers* buffers_ = nullptr;
    ShmBuffers::Buffer* target_ = nullptr;
    const QImage* window_ = nullptr;
    QRegion region_;
    QRegion device_;
    QRegion drawn_;
    int scale_ = 1;
    bool refreshed_ = false;
    std::optional<QPainter> painter_;
};
