// The value forms every part shares: the toolkit's integer conversions, the 64-bit counters as
// text and the short texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/errors.h"
#include "convert_error.h"
#include "state/monitor_state.h"

namespace tessarin {
namespace {

TEST(StrToInt, AcceptsBlanksSignAndDigitsWithinTheSignedRange) {
    const struct {
        const char* text;
        std::int32_t value;
    } rows[] = {
        {"0", 0},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483647", 2147483647},
        {"+5", 5},
        {" 7", 7},
        {"   -12", -12},
        {"007", 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(StrToInt(row.text), row.value);
    }
}

TEST(StrToInt, RejectsAnythingElseNamingTheWholeText) {
    for (const char* text : {"2147483648", "-2147483649", "", "7 ", "-", "+", " ", "1x", "x1",
                             "--1", "99999999999999999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ConvertErrorOf([&] { StrToInt(text); }),
                  "'" + std::string(text) + "' is not a valid integer value");
    }
}

TEST(StrToUInt32, ReadsTheWholeUnsignedRangeAndNegativeTextsAsTheirPattern) {
    const struct {
        const char* text;
        std::uint32_t value;
    } rows[] = {
        {"0", 0u},
        {"4294967295", 4294967295u},
        {"2147483648", 2147483648u},
        {"-1", 4294967295u},
        {"-2147483648", 2147483648u},
        {" 1000", 1000u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(StrToUInt32(row.text), row.value);
    }
    for (const char* text : {"4294967296", "-2147483649", "", "abc", "12 "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ConvertErrorOf([&] { StrToUInt32(text); }),
                  "'" + std::string(text) + "' is not a valid integer value");
    }
}

TEST(ParseDecimal64, WrapsOnOverflowAndHonoursALeadingMinus) {
    const struct {
        const char* text;
        std::int64_t value;
    } rows[] = {
        {"0", 0},
        {"", 0},
        {"12345678901234", 12345678901234},
        {"18446744073709551615", -1},  // 2^64 - 1
        {"9223372036854775808", std::numeric_limits<std::int64_t>::min()},  // 2^63
        {"-5", -5},
        {"-123456789012", -123456789012},
        {"12a", 169},  // every character counts as a digit of (code - 48)
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ParseDecimal64(row.text), row.value);
    }
}

TEST(Int64ToStr, WritesPlainSignedDecimal) {
    EXPECT_EQ(Int64ToStr(-1), "-1");
    EXPECT_EQ(Int64ToStr(0), "0");
    EXPECT_EQ(Int64ToStr(123456789012), "123456789012");
    EXPECT_EQ(Int64ToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(Int64ToStr, ParseDecimal64ReadsItBack) {
    for (const std::int64_t value :
         {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
          std::int64_t{4294967296}, std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(ParseDecimal64(Int64ToStr(value)), value) << value;
    }
}

TEST(ShortText, KeepsTheFirstSixteenCharacters) {
    EXPECT_EQ(ShortText("0123456789abcdefXYZ"), "0123456789abcdef");
    EXPECT_EQ(ShortText("24.12.2026"), "24.12.2026");
    EXPECT_EQ(ShortText(""), "");
}

}  // namespace
}  // namespace tessarin
