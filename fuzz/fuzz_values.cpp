// The value forms the configuration file is made of: dotted addresses, 32-bit integers and
// 64-bit counters as text. Each conversion is compared with an independent reading of the
// same rules (std::from_chars does the digits), its error message is checked, and every value
// written as text must read back as itself.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "base/errors.h"
#include "state/monitor_state.h"

namespace {

using namespace tessarin;
using fuzz::Quoted;

// Blanks, an optional sign, then decimal digits only, with the value in [low, high].
std::optional<std::int64_t> ExpectedInteger(std::string_view text, std::int64_t low, std::int64_t high) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;  // too large
    if (magnitude > (std::uint64_t{1} << 33)) return std::nullopt;
    const auto value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::string NotAnInteger(const std::string& text) {
    return "'" + text + "' is not a valid integer value";
}

// Runs `convert`; its value, or nothing when it threw EConvertError with `message`.
template <typename Convert>
auto Converted(Convert convert, const std::string& message, const std::string& input)
    -> std::optional<decltype(convert())> {
    try {
        return convert();
    } catch (const EConvertError& error) {
        // what() ends at the first NUL byte of the message, as the error box shows it.
        FUZZ_CHECK(std::string_view(error.what()) == std::string_view(message.c_str()),
                   "message " + Quoted(error.what()) + " for " + Quoted(input));
        return std::nullopt;
    }
}

void CheckIntegers(const std::string& text) {
    const auto expected = ExpectedInteger(text, INT32_MIN, INT32_MAX);
    const auto actual = Converted([&] { return StrToInt(text); }, NotAnInteger(text), text);
    FUZZ_CHECK(actual.has_value() == expected.has_value(), "StrToInt " + Quoted(text));
    if (actual) FUZZ_CHECK(*actual == *expected, "StrToInt " + Quoted(text) + " gave " + std::to_string(*actual));

    // The unsigned texts too; a negative one gives its 32-bit pattern.
    const auto expectedUnsigned = ExpectedInteger(text, INT32_MIN, UINT32_MAX);
    const auto actualUnsigned = Converted([&] { return StrToUInt32(text); }, NotAnInteger(text), text);
    FUZZ_CHECK(actualUnsigned.has_value() == expectedUnsigned.has_value(), "StrToUInt32 " + Quoted(text));
    if (actualUnsigned) {
        FUZZ_CHECK(*actualUnsigned == static_cast<std::uint32_t>(*expectedUnsigned),
                   "StrToUInt32 " + Quoted(text) + " gave " + std::to_string(*actualUnsigned));
    }
}

void CheckAddress(const std::string& text) {
    // Four groups at the dots; a missing group is empty; what follows the fourth is ignored.
    std::vector<std::string> groups;
    std::size_t from = 0;
    while (groups.size() < 4) {
        const std::size_t dot = text.find('.', from);
        if (from >= text.size()) {
            groups.emplace_back();
        } else {
            groups.push_back(text.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        }
        from = dot == std::string::npos ? text.size() : dot + 1;
    }
    std::optional<IPv4Address> expected = 0;
    std::string message;
    for (std::size_t i = 0; i < 4 && expected; ++i) {
        const auto octet = ExpectedInteger(groups[i], INT32_MIN, INT32_MAX);
        if (!octet) {
            expected.reset();
            message = NotAnInteger(groups[i]);
        } else {
            *expected |= (static_cast<IPv4Address>(*octet) & 0xFFu) << (8 * i);
        }
    }
    const auto actual = Converted([&] { return StrToAddr(text); }, message, text);
    FUZZ_CHECK(actual.has_value() == expected.has_value(), "StrToAddr " + Quoted(text));
    if (!actual) return;
    FUZZ_CHECK(*actual == *expected, "StrToAddr " + Quoted(text) + " gave " + AddrToStr(*actual));
    FUZZ_CHECK(StrToAddr(AddrToStr(*actual)) == *actual, AddrToStr(*actual));
}

void CheckCounter(const std::string& text) {
    // Texts that are plain signed decimals in range must read as that number; others never
    // fail, whatever they give.
    std::int64_t plain = 0;
    const bool isPlain = !text.empty() && text[0] != '+' &&
                         text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string::npos;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), plain);
    const std::int64_t counter = ParseDecimal64(text);
    if (isPlain && error == std::errc{} && end == text.data() + text.size()) {
        FUZZ_CHECK(counter == plain, "ParseDecimal64 " + Quoted(text) + " gave " + std::to_string(counter));
    }
}

void CheckWrittenValues(std::int64_t value) {
    const std::string text = Int64ToStr(value);
    // Signed decimal without padding or grouping.
    const bool negative = value < 0;
    const std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
    FUZZ_CHECK(!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos &&
                   (digits.size() == 1 || digits[0] != '0') && (!negative || text[0] == '-'),
               Quoted(text));
    FUZZ_CHECK(ParseDecimal64(text) == value, text + " read back as " + std::to_string(ParseDecimal64(text)));

    const auto narrow = static_cast<std::int32_t>(value);
    FUZZ_CHECK(StrToInt(std::to_string(narrow)) == narrow, std::to_string(narrow));
    const auto unsignedValue = static_cast<std::uint32_t>(value);
    FUZZ_CHECK(StrToUInt32(std::to_string(unsignedValue)) == unsignedValue, std::to_string(unsignedValue));
    FUZZ_CHECK(StrToAddr(AddrToStr(unsignedValue)) == unsignedValue, AddrToStr(unsignedValue));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The whole input is the text; its last eight bytes are also a 64-bit value.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckIntegers(text);
    CheckAddress(text);
    CheckCounter(text);
    FuzzedDataProvider provider(data, size);
    CheckWrittenValues(provider.ConsumeIntegral<std::int64_t>());
    return 0;
}
