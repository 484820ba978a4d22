// Stands in for the run-time library's number-text routines: whole numbers to and from text,
// by the library's rule (decimal or "$" hexadecimal, 32 bits, nothing after the digits).
#pragma once

#include <cstdint>
#include <string>

// Parses a whole number: leading spaces, one optional "+" or "-", then decimal digits or "$"
// and hexadecimal digits, and nothing after them. A decimal number must fit a signed 32-bit
// value after its sign; a hexadecimal one may have at most 32 significant bits and is taken as
// a two's-complement pattern ("$FFFFFFFF" is -1). Returns false, leaving value alone, when the
// text breaks the rule.
bool TryStrToInt(const std::string& text, int32_t& value);

// As TryStrToInt, but a text that breaks the rule raises EConvertError.
int32_t StrToInt(const std::string& text);

// The decimal text of a number, with "-" before a negative one and no leading zeros.
std::string IntToStr(int32_t value);
