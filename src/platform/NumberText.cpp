#include "platform/NumberText.h"

#include "platform/Exceptions.h"

#include <cstddef>

namespace {

constexpr uint64_t maxMagnitude = 0x80000000u; // of a negative decimal number
constexpr uint64_t maxPattern = 0xFFFFFFFFu;   // of a hexadecimal number

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool TryStrToInt(const std::string& text, int32_t& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const bool hex = i < n && text[i] == '$';
    if (hex) {
        ++i;
    }
    if (i == n) {
        return false;
    }
    const unsigned base = hex ? 16 : 10;
    const uint64_t limit = hex ? maxPattern : maxMagnitude;
    // The magnitude is capped as soon as it leaves the range, so that no digit count can
    // overflow the accumulator; leading zeros keep it at zero and so are always accepted.
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const int digit = digitValue(text[i], hex);
        if (digit < 0) {
            return false;
        }
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        if (magnitude > limit) {
            return false;
        }
    }
    if (!hex && !negative && magnitude == maxMagnitude) {
        return false;
    }
    // Negating in unsigned arithmetic wraps as two's complement, which also covers -2^31 and
    // hexadecimal patterns with the top bit set, without signed overflow.
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) {
        bits = 0u - bits;
    }
    value = static_cast<int32_t>(bits);
    return true;
}

int32_t StrToInt(const std::string& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) {
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return value;
}

std::string IntToStr(int32_t value) {
    return std::to_string(value);
}
