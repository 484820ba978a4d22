/*
 * Works on up to four rectangles in place and leaves the rest to QRegion. Results computed as a
 * region pass through the constructor again, so a clip cut down to four rectangles drops its
 * region. Add and Subtract replace the whole clip.
 */
#include "platform/backend/x11/Clip.h"

Clip::Clip(const QRegion& region) {
    if (region.rectCount() <= 4) {
        for (const QRect& rect : region) {
            parts_[count_++] = rect;
        }
    } else {
        region_ = std::make_shared<const QRegion>(region);
        // Neither 0 nor 1, so IsEmpty gives false and the shortcuts for one rectangle are passed
        // over.
        count_ = -1;
    }
}

QRegion Clip::Region() const {
    if (region_) {
        return *region_;
    }
    QRegion region;
    // setRects takes the rectangles as they stand, so parts_ must already be banded and free of
    // overlap.
    region.setRects(parts_, count_);
    return region;
}

void Clip::Add(const QRect& rect) {
    if (Clip(rect).IsEmpty() || (count_ == 1 && Overlap(parts_[0], rect) == rect)) {
        return;
    }
    if (count_ == 0) {
        *this = Clip(rect);
        return;
    }
    *this = Clip(Region() + rect);
}

void Clip::Subtract(const QRect& rect) {
    if (count_ != 0) {
        *this = Clip(Region() - rect);
    }
}

Clip Clip::Within(const QRect& rect) const {
    if (region_) {
        return Clip(*region_ & rect);
    }
    Clip within;
    for (int i = 0; i < count_; ++i) {
        const QRect part = Overlap(parts_[i], rect);
        if (!part.isNull()) {
            within.parts_[within.count_++] = part;
        }
    }
    return within;
}

Clip Clip::Without(const Clip& other) const {
    if (count_ != 1 || other.count_ != 1) {
        return other.IsEmpty() ? *this : Clip(Region() - other.Region());
    }
    const QRect whole = parts_[0];
    const QRect cut = Overlap(other.parts_[0], whole);
    if (cut.isNull()) {
        return *this;
    }
    // Bands from top to bottom, left to right within one, as a region lays them out.
    Clip rest;
    // At most four bands remain, which just fit parts_. Cutting x 2 to 5, y 3 to 7 out of 10 by 10
    // at the origin leaves 10 by 3 above, 2 by 5 left, 4 by 5 right and 10 by 2 below.
    if (cut.top() > whole.top()) {
        rest.parts_[rest.count_++] =
            QRect(whole.left(), whole.top(), whole.width(), cut.top() - whole.top());
    }
    if (cut.left() > whole.left()) {
        rest.parts_[rest.count_++] =
            QRect(whole.left(), cut.top(), cut.left() - whole.left(), cut.height());
    }
    if (cut.right() < whole.right()) {
        rest.parts_[rest.count_++] =
            QRect(cut.right() + 1, cut.top(), whole.right() - cut.right(), cut.height());
    }
    if (cut.bottom() < whole.bottom()) {
        rest.parts_[rest.count_++] =
            QRect(whole.left(), cut.bottom() + 1, whole.width(), whole.bottom() - cut.bottom());
    }
    return rest;
}
