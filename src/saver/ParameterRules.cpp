/*
 * Forces raw settings into the ranges the saver works with, and turns percentages and a picture
 * size into pixels. The setters store what the first four rules return; PreparePicture later feeds
 * the stored scale factors to ScaledEdge. Fractions are held as Fixed128 and rounded to a set
 * number of bits.
 */
#include "saver/ParameterRules.h"

#include "saver/ExactArithmetic.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int ExtendedBits = 64;
constexpr int ScaleFactorBits = 40;

Fixed128 extended(const Fixed128& value) {
    return RoundToSignificand(value, ExtendedBits, TieRule::ToEven);
}

} // namespace

int16_t TimerIntervalRule(int16_t interval) {
    if (interval > MaxTimerIntervalMs) {
        return MaxTimerIntervalMs;
    }
    // Zero passes through unchanged; a negative value becomes 10.
    if (interval < 0) {
        return NegativeTimerIntervalMs;
    }
    return interval;
}

uint8_t StepSizeRule(int16_t step) {
    // Widened first, since the magnitude of -32768 does not fit int16_t; as an int it is 32768 and
    // is capped at 10.
    const int magnitude = std::abs(static_cast<int>(step));
    return static_cast<uint8_t>(magnitude > MaxStepSize ? MaxStepSize : magnitude);
}

int16_t MouseThresholdRule(int16_t percent) {
    if (percent > 100) {
        percent = 100;
    } else if (percent < 0) {
        percent = 0;
    }
    // 90 percent gives 0.9, then 0.1, then 23 pixels; 100 percent gives 0, so a single pixel of
    // travel ends the saver.
    const Fixed128 q = extended(FixedDivide(static_cast<uint32_t>(percent), 100));
    const Fixed128 r = extended(FixedSubtract(FixedFromInt(1), q));
    const Fixed128 t = extended(FixedMultiply(r, MaxMouseThreshold));
    return static_cast<int16_t>(RoundToInteger(t));
}

double ScaleFactorRule(double percent) {
    // The negated range test also sends NaN to 1.0.
    if (!(percent >= 0.0 && percent <= 100.0)) {
        return 1.0;
    }
    // The cast drops any fraction: 33.5 counts as 33.
    const Fixed128 quotient = extended(FixedDivide(static_cast<uint32_t>(percent), 100));
    return FixedToDouble(RoundToSignificand(quotient, ScaleFactorBits, TieRule::AwayFromZero));
}

int16_t ScaledEdge(double factor, int size, int step) {
    // The factor is m x 2^e with m of at most 40 bits, so m x size fits 64 bits and the sum is
    // exact before its one rounding.
    int exponent = 0;
    const double fraction = std::frexp(factor, &exponent);
    auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    // Dropping trailing zero bits makes room for the multiplication: 0.5 ends as 1 x 2^-1. Without
    // the zero test a factor of 0 would loop forever.
    while (mantissa != 0 && (mantissa & 1u) == 0) {
        mantissa >>= 1;
        ++exponent;
    }
    const Fixed128 product =
        FixedFromScaled(mantissa * static_cast<uint64_t>(size < 0 ? 0 : size), exponent);
    const Fixed128 sum = FixedAdd(product, FixedFromInt(static_cast<uint32_t>(1 + step)));
    // Factor 0.5, size 200 and step 1 give 102. Just the low 16 bits are kept, so an edge past
    // 32767 wraps to a negative number.
    return static_cast<int16_t>(static_cast<uint16_t>(RoundToInteger(sum) & 0xFFFF));
}
