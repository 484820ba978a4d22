// Exact arithmetic for the few values the saver derives in extended precision: a 64-bit
// significand for every intermediate result, the 40-bit scale factors, and the rounding of their
// products. Integer based, so the results are the same on every compiler, whatever its long
// double is.
#pragma once

#include <cstdint>

// A non-negative fixed-point number: Bits / 2^FractionBits, held in 128 bits.
struct Fixed128 {
    static constexpr int FractionBits = 100;
    uint64_t High = 0;
    uint64_t Low = 0;
    // True when the value is the exact quotient rounded down and something was left over.
    bool Inexact = false;
};

Fixed128 FixedFromInt(uint32_t value);
// numerator / denominator, truncated; Inexact tells whether there was a remainder.
// mantissa * 2^exponent; the exponent must not be below -100.
Fixed128 FixedFromScaled(uint64_t mantissa, int exponent);
Fixed128 FixedAdd(const Fixed128& a, const Fixed128& b);
Fixed128 FixedDivide(uint32_t numerator, uint32_t denominator);
Fixed128 FixedSubtract(const Fixed128& a, const Fixed128& b);
Fixed128 FixedMultiply(const Fixed128& a, uint32_t factor);

enum class TieRule { ToEven, AwayFromZero };
// Rounds to the given number of significant bits.
Fixed128 RoundToSignificand(const Fixed128& value, int bits, TieRule ties);
// Rounds to a whole number, halves to even.
int64_t RoundToInteger(const Fixed128& value);
// The value as a double; exact for values of at most 53 significant bits.
double FixedToDouble(const Fixed128& value);
