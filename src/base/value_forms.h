#pragma once
// The value forms the settings and the window share: integers and 64-bit counters as text,
// and the short texts of the file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessarin {

inline constexpr std::size_t kShortTextLength = 16;

// A short text keeps its first 16 characters.
std::string ShortText(const std::string& text);

// The toolkit's conversion of a text to a signed 32-bit integer: blanks, an optional sign,
// decimal digits. Throws EConvertError "'text' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);
// As StrToInt, and also the unsigned texts 2147483648 to 4294967295, so an unsigned 32-bit
// value written as unsigned decimal reads back; a negative text gives its 32-bit pattern.
std::uint32_t StrToUInt32(const std::string& text);

// Decimal text to a 64-bit counter; never fails. Each character counts as a digit of value
// (code - 48), wrapping on overflow, so "12a" gives 169. A leading "-" negates the rest, so
// the signed form of a negative counter reads back.
std::int64_t ParseDecimal64(const std::string& text);
// Signed decimal without padding or grouping: "-1", "0", "1234567890123".
std::string Int64ToStr(std::int64_t value);

}  // namespace tessarin
