/*
 * Shrinks 32-bit pixels by ANDing together those that fall on one destination pixel. Both
 * constructors check the sizes and then let init set the destination to all ones and tabulate the
 * column ranges, after which PushRow folds in one source row at a time. AND does not depend on
 * order, so neither does the result; AndShrink feeds the same class from top to bottom.
 */
#include "platform/picture/AndShrink.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// A negative source size is refused too, since no destination size can be both at least 0 and at
// most that.
void checkSizes(int srcW, int srcH, int dstW, int dstH) {
    if (dstW < 0 || dstH < 0 || dstW > srcW || dstH > srcH) {
        throw std::invalid_argument("AndShrink: cannot copy " + std::to_string(srcW) + " x " +
                                    std::to_string(srcH) + " into " + std::to_string(dstW) + " x " +
                                    std::to_string(dstH) + "; it only shrinks");
    }
}

} // namespace

AndShrinker::AndShrinker(int srcW, int srcH, int dstW, int dstH)
    : srcW_(srcW), srcH_(srcH), dstW_(dstW), dstH_(dstH), dst_(nullptr), dstStride_(dstW) {
    // Must come before the resize: a negative size cast to size_t would ask for an enormous
    // buffer.
    checkSizes(srcW, srcH, dstW, dstH);
    owned_.resize(static_cast<size_t>(dstW) * static_cast<size_t>(dstH));
    dst_ = owned_.data();
    init();
}

AndShrinker::AndShrinker(int srcW, int srcH, int dstW, int dstH, uint32_t* dst,
                         std::ptrdiff_t dstStride)
    : srcW_(srcW), srcH_(srcH), dstW_(dstW), dstH_(dstH), dst_(dst), dstStride_(dstStride) {
    checkSizes(srcW, srcH, dstW, dstH);
    init();
}

void AndShrinker::init() {
    // All bits set is the neutral start of an AND; every destination pixel has at least one
    // source pixel, since the copy never enlarges.
    for (int y = 0; y < dstH_; ++y) {
        std::fill(dst_ + y * dstStride_, dst_ + y * dstStride_ + dstW_, ~uint32_t{0});
    }
    // Source column s goes to floor(s * dstW / srcW), so destination column d starts at the
    // first s with s * dstW >= d * srcW.
    firstColumn_.resize(static_cast<size_t>(dstW_) + 1);
    // The extra entry at dstW equals srcW and closes the last range. For 5 columns into 2 the
    // entries are 0, 3 and 5: column 0 takes sources 0 to 2, column 1 takes 3 and 4.
    for (int d = 0; d <= dstW_; ++d) {
        firstColumn_[d] =
            dstW_ == 0 ? 0 : static_cast<int>((int64_t{d} * srcW_ + dstW_ - 1) / dstW_);
    }
}

void AndShrinker::PushRow(int srcY, const uint32_t* srcRow) {
    if (srcY < 0 || srcY >= srcH_) {
        throw std::out_of_range("AndShrinker: source row " + std::to_string(srcY) +
                                " outside 0 to " + std::to_string(srcH_ - 1));
    }
    if (dstW_ == 0 || dstH_ == 0) {
        return;
    }
    // The product is formed in 64 bits, as it can exceed an int.
    const auto dstY = static_cast<int>(int64_t{srcY} * dstH_ / srcH_);
    uint32_t* out = dst_ + dstY * dstStride_;
    // With equal widths each range is a single column, so the table is not needed. The AND still
    // is, because several rows may land on this one.
    if (dstW_ == srcW_) {
        for (int x = 0; x < dstW_; ++x) {
            out[x] &= srcRow[x];
        }
        return;
    }
    const int* first = firstColumn_.data();
    for (int d = 0; d < dstW_; ++d) {
        uint32_t value = out[d];
        for (int s = first[d]; s < first[d + 1]; ++s) {
            value &= srcRow[s];
        }
        out[d] = value;
    }
}

// A row read early holds the AND of what has been pushed so far, or all ones.
const uint32_t* AndShrinker::Row(int dstY) const {
    if (dstY < 0 || dstY >= dstH_) {
        throw std::out_of_range("AndShrinker: destination row " + std::to_string(dstY) +
                                " outside 0 to " + std::to_string(dstH_ - 1));
    }
    return dst_ + dstY * dstStride_;
}

void AndShrink(const uint32_t* src, int srcW, int srcH, std::ptrdiff_t srcStride, uint32_t* dst,
               int dstW, int dstH, std::ptrdiff_t dstStride) {
    AndShrinker shrinker(srcW, srcH, dstW, dstH, dst, dstStride);
    // Tested after the shrinker is made, so that bad sizes throw even when the destination is
    // empty.
    if (dstW == 0 || dstH == 0) {
        return;
    }
    for (int y = 0; y < srcH; ++y) {
        shrinker.PushRow(y, src + y * srcStride);
    }
}
