/*
 * Checks the conversion between text and 32-bit integers in both directions. One table type drives
 * two tests over the same rows: TryStrToInt must accept or refuse without touching the result on
 * refusal, and StrToInt must return the same number or raise an error quoting the text. The rows
 * are split into decimal and hexadecimal sets, and IntToStr is then checked by its text and by a
 * round trip.
 */
#include "platform/Exceptions.h"
#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

struct NumberCase {
    std::string text;
    std::optional<int32_t> value; // nothing: the text breaks the rule
};

// GoogleTest finds this by the argument's type and uses it to show the failing row as its text.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class NumberRule : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberRule, ParsesOrRefuses) {
    const NumberCase& c = GetParam();
    // None of the rows parses to 12345, so finding it afterwards proves that nothing was written.
    int32_t value = 12345;
    const bool valid = TryStrToInt(c.text, value);
    ASSERT_EQ(valid, c.value.has_value());
    EXPECT_EQ(value, c.value.value_or(12345)); // a refused text leaves the value alone
}

TEST_P(NumberRule, StrToIntRaisesWithTheText) {
    const NumberCase& c = GetParam();
    if (c.value) {
        EXPECT_EQ(StrToInt(c.text), *c.value);
        return;
    }
    try {
        StrToInt(c.text);
        FAIL() << "no error";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), "'" + c.text + "' is not a valid integer value");
    }
}

// Leading spaces are allowed, but not a leading tab or anything after the digits. Length is no
// limit, only the value: many zeros before 2147483647 pass, while 2147483648 is one too large.
// 4294967296 would become 0 if it were cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Decimal, NumberRule,
    testing::Values(
        NumberCase{"0", 0}, NumberCase{"90", 90}, NumberCase{"090", 90}, NumberCase{"+7", 7},
        NumberCase{"-7", -7}, NumberCase{"-0", 0}, NumberCase{"   42", 42}, NumberCase{" -42", -42},
        NumberCase{"0000000000002147483647", INT32_MAX}, NumberCase{"2147483647", INT32_MAX},
        NumberCase{"2147483648", {}}, NumberCase{"-2147483648", INT32_MIN},
        NumberCase{"-2147483649", {}}, NumberCase{"4294967296", {}},
        NumberCase{"99999999999999999999999", {}}, NumberCase{"", {}}, NumberCase{"   ", {}},
        NumberCase{"+", {}}, NumberCase{"-", {}}, NumberCase{"42 ", {}}, NumberCase{"42\t", {}},
        NumberCase{"\t42", {}}, NumberCase{"12a", {}}, NumberCase{"1 2", {}}, NumberCase{"- 5", {}},
        NumberCase{"+-5", {}}, NumberCase{"--5", {}}, NumberCase{"1.5", {}}, NumberCase{"1e3", {}},
        NumberCase{"yes", {}}, NumberCase{"\xD9\xA3", {}}));

TEST(NumberRuleText, ANulCharacterIsNoDigit) {
    int32_t value = 0;
    // An octal escape ends after three digits, so this is '4', a NUL and '2'. The explicit length
    // keeps the text from ending at the NUL.
    EXPECT_FALSE(TryStrToInt(std::string("4\0002", 3), value));
    EXPECT_FALSE(TryStrToInt(std::string("42\0", 3), value));
}

// The digits give a 32-bit pattern, and a minus sign then negates it: $FFFFFFFF is -1, so
// -$FFFFFFFF is 1. -$80000000 stays INT32_MIN, which has no positive counterpart. Leading zeros do
// not count towards the width.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, NumberRule,
    testing::Values(NumberCase{"$5A", 90}, NumberCase{"$5a", 90}, NumberCase{"$0", 0},
                    NumberCase{"  $ff", 255}, NumberCase{"+$10", 16}, NumberCase{"-$10", -16},
                    NumberCase{"$7FFFFFFF", INT32_MAX}, NumberCase{"$80000000", INT32_MIN},
                    NumberCase{"$FFFFFFFF", -1}, NumberCase{"-$FFFFFFFF", 1},
                    NumberCase{"-$80000000", INT32_MIN},
                    NumberCase{"$00000000000000000000FFFFFFFF", -1}, NumberCase{"$100000000", {}},
                    NumberCase{"$FFFFFFFFF", {}}, NumberCase{"$", {}}, NumberCase{"-$", {}},
                    NumberCase{"$ 5", {}}, NumberCase{"$5 ", {}}, NumberCase{"$5G", {}},
                    NumberCase{"$-5", {}}, NumberCase{"5$", {}}, NumberCase{"$$5", {}},
                    // Only the settings reader knows the C prefix.
                    NumberCase{"0x5A", {}}, NumberCase{"0X5a", {}}, NumberCase{"x5A", {}}));

TEST(IntToStr, WritesPlainDecimal) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(90), "90");
    EXPECT_EQ(IntToStr(-32768), "-32768");
    EXPECT_EQ(IntToStr(INT32_MAX), "2147483647");
    EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
    // INT32_MIN matters most here, since its digits without the sign do not fit in an int32_t.
    for (const int32_t value : {INT32_MIN, -1, 0, 1, 65626, INT32_MAX}) {
        EXPECT_EQ(StrToInt(IntToStr(value)), value);
    }
}

} // namespace
