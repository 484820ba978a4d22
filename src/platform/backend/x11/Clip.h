// Where a frame or a block copy of the X11 presenter shows: up to four rectangles held in place,
// which is all that a picture moving a step at a time needs, or a region of Qt's beyond that.
// Qt's region allocates for every rectangle it is made from, and its rectangle arithmetic is
// out of line in Qt's library: a frame would call into both several times over. Only the
// layer's own sources include it.
#pragma once

#include "platform/backend/ImageRows.h"

#include <QRect>
#include <QRegion>

#include <memory>

class Clip {
public:
    Clip() = default;
    explicit Clip(const QRect& rect) {
        if (rect.width() > 0 && rect.height() > 0) {
            parts_[0] = rect;
            count_ = 1;
        }
    }
    explicit Clip(const QRegion& region);

    bool IsEmpty() const { return count_ == 0; }
    // The rectangles, banded from top to bottom and left to right within a band.
    const QRect* begin() const { return region_ ? region_->begin() : parts_; }
    const QRect* end() const { return region_ ? region_->end() : parts_ + count_; }
    int Count() const { return region_ ? region_->rectCount() : count_; }
    QRegion Region() const;

    void Add(const QRect& rect);
    void Subtract(const QRect& rect);
    // The part of this within rect.
    Clip Within(const QRect& rect) const;
    // This less other.
    Clip Without(const Clip& other) const;

    // a & b, inline.
    static QRect Overlap(const QRect& a, const QRect& b);

private:
    QRect parts_[4];
    // Rectangles in parts_, or -1 when region_ holds them.
    int count_ = 0;
    std::shared_ptr<const QRegion> region_;
};

inline QRect Clip::Overlap(const QRect& a, const QRect& b) {
    return image_rows::Overlap(a, b);
}
