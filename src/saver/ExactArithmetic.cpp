/*
 * Does fixed-point arithmetic on 128-bit numbers split into two 64-bit words, with 100 fraction
 * bits, so the whole part starts at bit 36 of High and has 28 bits. Values enter through
 * FixedFromInt, FixedFromScaled or FixedDivide, and leave through RoundToInteger or FixedToDouble.
 * Both rounding functions share roundAt, which uses the Inexact flag to tell a true half from a
 * truncated quotient that only looks like one.
 */
#include "saver/ExactArithmetic.h"

#include <cmath>

namespace {

bool isZero(const Fixed128& v) {
    return v.High == 0 && v.Low == 0;
}

// Gives -1 for zero, which RoundToSignificand rules out before calling.
int highestBit(const Fixed128& v) {
    for (int bit = 63; bit >= 0; --bit) {
        if ((v.High >> bit) & 1u) {
            return bit + 64;
        }
    }
    for (int bit = 63; bit >= 0; --bit) {
        if ((v.Low >> bit) & 1u) {
            return bit;
        }
    }
    return -1;
}

bool testBit(const Fixed128& v, int bit) {
    return bit >= 64 ? ((v.High >> (bit - 64)) & 1u) != 0 : ((v.Low >> bit) & 1u) != 0;
}

// Whether any bit below the given one is set.
bool anyBelow(const Fixed128& v, int bit) {
    if (bit <= 0) {
        return false;
    }
    if (bit >= 64) {
        const int highBits = bit - 64;
        const uint64_t mask = highBits == 0 ? 0 : ((uint64_t{1} << highBits) - 1);
        return v.Low != 0 || (v.High & mask) != 0;
    }
    return (v.Low & ((uint64_t{1} << bit) - 1)) != 0;
}

Fixed128 clearBelow(Fixed128 v, int bit) {
    // Shifting a 64-bit word by 64 or more is undefined, so this case is answered apart.
    if (bit >= 128) {
        return Fixed128{};
    }
    if (bit >= 64) {
        v.Low = 0;
        const int highBits = bit - 64;
        v.High &= highBits == 0 ? ~uint64_t{0} : ~((uint64_t{1} << highBits) - 1);
    } else if (bit > 0) {
        v.Low &= ~((uint64_t{1} << bit) - 1);
    }
    return v;
}

// A low sum smaller than one of its operands has wrapped, which is the carry. Inexact stays as a
// had it, so callers settle the flag themselves.
Fixed128 add(Fixed128 a, const Fixed128& b) {
    const uint64_t low = a.Low + b.Low;
    a.High += b.High + (low < a.Low ? 1 : 0);
    a.Low = low;
    return a;
}

Fixed128 unitAt(int bit) {
    Fixed128 v;
    if (bit >= 64) {
        v.High = uint64_t{1} << (bit - 64);
    } else {
        v.Low = uint64_t{1} << bit;
    }
    return v;
}

// Rounds the value at the given bit: bits below it go, with the tie rule for exact halves.
Fixed128 roundAt(const Fixed128& value, int bit, TieRule ties) {
    if (bit <= 0) {
        return value;
    }
    const bool half = testBit(value, bit - 1);
    // A truncated quotient has lost something below its last bit, so an apparent half is really
    // more than a half.
    const bool rest = anyBelow(value, bit - 1) || value.Inexact;
    Fixed128 result = clearBelow(value, bit);
    result.Inexact = false;
    bool up = false;
    if (half && rest) {
        up = true;
    } else if (half) {
        // At bit 2, 6 (binary 110) goes up to 8 under either rule, while 10 (binary 1010) becomes
        // 8 with ToEven and 12 with AwayFromZero.
        up = ties == TieRule::AwayFromZero || testBit(value, bit);
    }
    return up ? add(result, unitAt(bit)) : result;
}

} // namespace

// The value must be below 2^28, or its top bits are shifted out.
Fixed128 FixedFromInt(uint32_t value) {
    Fixed128 v;
    // value * 2^100: the integer lands in the high word from bit 36 on.
    v.High = static_cast<uint64_t>(value) << (Fixed128::FractionBits - 64);
    return v;
}

Fixed128 FixedFromScaled(uint64_t mantissa, int exponent) {
    const int shift = Fixed128::FractionBits + exponent;
    Fixed128 v;
    // Shifts of 0 and 64 need their own branches, as the split below would then shift a word by
    // 64. With mantissa 1 and exponent -40 the shift is 60, giving Low = 2^60.
    if (shift <= 0) {
        v.Low = mantissa;
    } else if (shift >= 64) {
        v.High = mantissa << (shift - 64);
    } else {
        v.High = mantissa >> (64 - shift);
        v.Low = mantissa << shift;
    }
    return v;
}

Fixed128 FixedAdd(const Fixed128& a, const Fixed128& b) {
    Fixed128 sum = add(a, b);
    sum.Inexact = a.Inexact || b.Inexact;
    return sum;
}

Fixed128 FixedDivide(uint32_t numerator, uint32_t denominator) {
    // Long division of numerator * 2^100 by a 32-bit denominator, 32 bits at a time.
    const Fixed128 dividend = FixedFromInt(numerator);
    const uint32_t limbs[4] = {
        static_cast<uint32_t>(dividend.High >> 32), static_cast<uint32_t>(dividend.High),
        static_cast<uint32_t>(dividend.Low >> 32), static_cast<uint32_t>(dividend.Low)};
    uint32_t quotient[4] = {};
    uint64_t remainder = 0;
    for (int i = 0; i < 4; ++i) {
        // The remainder is below the denominator, so each partial quotient fits 32 bits. For 1/3
        // the first limb is 16, giving 5 with 1 left over. The denominator must not be zero.
        const uint64_t current = (remainder << 32) | limbs[i];
        quotient[i] = static_cast<uint32_t>(current / denominator);
        remainder = current % denominator;
    }
    Fixed128 result;
    result.High = (static_cast<uint64_t>(quotient[0]) << 32) | quotient[1];
    result.Low = (static_cast<uint64_t>(quotient[2]) << 32) | quotient[3];
    result.Inexact = remainder != 0;
    return result;
}

// Needs a >= b, since a negative result would wrap; the last term is the borrow from the low word.
Fixed128 FixedSubtract(const Fixed128& a, const Fixed128& b) {
    Fixed128 result;
    result.Low = a.Low - b.Low;
    result.High = a.High - b.High - (a.Low < b.Low ? 1 : 0);
    return result;
}

Fixed128 FixedMultiply(const Fixed128& a, uint32_t factor) {
    const uint64_t lowLow = (a.Low & 0xFFFFFFFFu) * factor;
    // Cannot overflow: the largest product of two 32-bit numbers still has room for a 32-bit
    // carry.
    const uint64_t lowHigh = (a.Low >> 32) * factor + (lowLow >> 32);
    Fixed128 result;
    result.Low = (lowHigh << 32) | (lowLow & 0xFFFFFFFFu);
    result.High = a.High * factor + (lowHigh >> 32);
    result.Inexact = a.Inexact;
    return result;
}

Fixed128 RoundToSignificand(const Fixed128& value, int bits, TieRule ties) {
    if (isZero(value)) {
        return Fixed128{};
    }
    const int top = highestBit(value);
    // Keeping 3 bits of 22 (binary 10110) rounds at bit 4 - 3 + 1 = 2 and gives 24 on a tie.
    return roundAt(value, top - bits + 1, ties);
}

int64_t RoundToInteger(const Fixed128& value) {
    // Gives 2 for 2.5 and 4 for 3.5. One third times 3 falls just short of 1 and still rounds to
    // 1.
    const Fixed128 rounded = roundAt(value, Fixed128::FractionBits, TieRule::ToEven);
    return static_cast<int64_t>(rounded.High >> (Fixed128::FractionBits - 64));
}

double FixedToDouble(const Fixed128& value) {
    return std::ldexp(static_cast<double>(value.High), 64 - Fixed128::FractionBits) +
           std::ldexp(static_cast<double>(value.Low), -Fixed128::FractionBits);
}
