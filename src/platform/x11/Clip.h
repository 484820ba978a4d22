// Where a frame or a block copy of the X11 presenter shows: up to four rectangles held in place,
// which is all that a picture moving a step at a time needs, or a region of Qt's beyond that.
// Qt's region allocates for every rectangle it is made from, which a frame would do several
// times over. Only the layer's own sources include it.
#pragma once

#include <QRect>
#include <QRegion>

class Clip {
public:
    Clip() = default;
    explicit Clip(const QRect& rect);
    explicit Clip(const QRegion& region);

    bool IsEmpty() const { return count_ == 0; }
    // The rectangles, banded from top to bottom and left to right within a band.
    const QRect* begin() const { return count_ < 0 ? region_.begin() : parts_; }
    const QRect* end() const { return count_ < 0 ? region_.end() : parts_ + count_; }
    QRegion Region() const;

    void Add(const QRect& rect);
    void Subtract(const QRect& rect);
    // The part of this within rect.
    Clip Within(const QRect& rect) const;
    // This less other.
    Clip Without(const Clip& other) const;

private:
    QRect parts_[4];
    // Rectangles in parts_, or -1 when region_ holds them.
    int count_ = 0;
    QRegion region_;
};
