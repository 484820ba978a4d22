// Stands in for the shrinking block copy of an off-screen drawing surface in its default stretch
// mode: rows and columns that a shrink drops are combined with the kept ones by a bitwise AND of
// the pixel values, which favours dark pixels. Shrinking and one-to-one copies only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Source column s lands in destination column s * dstW / srcW (rounded down), source row y in
// row y * dstH / srcH; each destination pixel is the AND of all source pixels that land on it.
// A destination of zero width or height receives nothing.
//
// The streaming form takes the source a row at a time, in any order, so that a picture can be
// shrunk while it is decoded; it holds the destination and scratch of the destination's width.
class AndShrinker {
public:
    // Holds the destination itself; throws std::bad_alloc when it cannot be allocated. Throws
    // std::invalid_argument unless 0 <= dstW <= srcW and 0 <= dstH <= srcH.
    AndShrinker(int srcW, int srcH, int dstW, int dstH);
    // Writes into the caller's dstW x dstH pixels, rows dstStride pixels apart, which must
    // outlive the shrinker. They are overwritten at once, whatever they held.
    AndShrinker(int srcW, int srcH, int dstW, int dstH, uint32_t* dst, std::ptrdiff_t dstStride);

    // Combines one source row of srcW pixels into the destination. Each source row must be
    // pushed exactly once; a row outside the source throws std::out_of_range.
    void PushRow(int srcY, const uint32_t* srcRow);

    int Width() const { return dstW_; }
    int Height() const { return dstH_; }
    // A destination row, complete once every source row mapped to it has been pushed.
    const uint32_t* Row(int dstY) const;

private:
    void init();

    int srcW_;
    int srcH_;
    int dstW_;
    int dstH_;
    std::vector<uint32_t> owned_;
    uint32_t* dst_;
    std::ptrdiff_t dstStride_;
    // firstColumn_[d] is the first source column of destination column d; dstW + 1 entries.
    std::vector<int> firstColumn_;
};

// The whole copy at once: src is srcW x srcH with rows srcStride pixels apart, dst is dstW x
// dstH with rows dstStride pixels apart. Gives exactly the pixels of the streaming form. Throws
// std::invalid_argument on sizes the streaming form refuses.
void AndShrink(const uint32_t* src, int srcW, int srcH, std::ptrdiff_t srcStride, uint32_t* dst,
               int dstW, int dstH, std::ptrdiff_t dstStride);
