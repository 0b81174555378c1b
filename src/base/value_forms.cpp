#include "base/value_forms.h"

#include "base/errors.h"

namespace tessarin {

namespace {

[[noreturn]] void ThrowNotInteger(const std::string& text) {
    throw EConvertError("'" + text + "' is not a valid integer value");
}

// Blanks, a sign and decimal digits; the magnitude in `magnitude`, false for anything else or
// a magnitude above `limit`.
bool ParseSignedDecimal(const std::string& text, std::uint64_t limitPositive,
                        std::uint64_t limitNegative, bool& negative, std::uint64_t& magnitude) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return false;
    magnitude = 0;
    const std::uint64_t limit = negative ? limitNegative : limitPositive;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > limit) return false;
    }
    return true;
}

}  // namespace

std::string ShortText(const std::string& text) {
    return text.substr(0, kShortTextLength);
}

std::int32_t StrToInt(const std::string& text) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ParseSignedDecimal(text, 2147483647u, 2147483648u, negative, magnitude)) {
        ThrowNotInteger(text);
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::uint32_t StrToUInt32(const std::string& text) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ParseSignedDecimal(text, 4294967295u, 2147483648u, negative, magnitude)) {
        ThrowNotInteger(text);
    }
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

std::int64_t ParseDecimal64(const std::string& text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const auto digit = static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) - 48u;
        value = value * 10u + digit;
    }
    if (negative) value = 0u - value;
    return static_cast<std::int64_t>(value);
}

std::string Int64ToStr(std::int64_t value) {
    return std::to_string(value);
}

}  // namespace tessarin
