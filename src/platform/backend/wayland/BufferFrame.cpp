#include "platform/backend/wayland/BufferFrame.h"

#include "platform/backend/ImageRows.h"
#include "platform/backend/wayland/FramePixels.h"

void BufferFrame::Begin(ShmBuffers& buffers, ShmBuffers::Buffer* target, const QRegion& region,
                        int scale, const QImage& window) {
    buffers_ = &buffers;
    target_ = target;
    window_ = &window;
    region_ = region;
    device_ = wayland::Scaled(region, scale);
    drawn_ = QRegion();
    scale_ = scale;
    refreshed_ = false;
    // What the form does not draw stays as the window shows it.
    buffers.Refresh(target, ShmBuffers::Stale(target) - device_, window);
}

void BufferFrame::Refresh() {
    if (!refreshed_) {
        refreshed_ = true;
        buffers_->Refresh(target_, (ShmBuffers::Stale(target_) & device_) - drawn_, *window_);
    }
}

QPainter* BufferFrame::Painter() {
    if (!painter_) {
        // A painter blends with what is there: the frame must be up to date first.
        Refresh();
        painter_.emplace(&Pixels());
        painter_->setClipRegion(region_);
    }
    return &*painter_;
}

bool BufferFrame::BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                            int sourceY) {
    // Once the painter has drawn, later copies keep their order by going through it too; a
    // scaled buffer needs the painter's scaling.
    if (painter_ || scale_ != 1 || !image_rows::SameLayout(image)) {
        return false;
    }
    const QRect from(sourceX, sourceY, width, height);
    const QPoint to(x, y);
    if ((image.rect() & from) != from) {
        return false;
    }
    const QRegion clip = region_ & QRect(to, from.size());
    image_rows::CopyInto(Pixels(), image, from, to, clip);
    // Drawn whole: nothing of the window's older pixels is needed there.
    drawn_ += clip;
    return true;
}

void BufferFrame::Finish() {
    painter_.reset();
    Refresh();
}

void BufferFrame::Clear() {
    painter_.reset();
    target_ = nullptr;
    window_ = nullptr;
}
