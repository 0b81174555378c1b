#pragma once
// Control characters in texts that go out as one line: a server's answer, a library's message.
#include <string>
#include <string_view>

namespace tessarin {

// The ASCII control characters, 0x00 to 0x1F and 0x7F. Windows-1252 and UTF-8 hold them as
// the same bytes, and no byte of a longer UTF-8 sequence is one, so both kinds of text are
// treated alike.
constexpr bool IsControlCharacter(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// The text with every control character (a line break, a tab, an escape) made a blank, so it
// stays one line of plain text wherever it is written.
inline std::string BlankControlCharacters(std::string text) {
    for (char& c : text) {
        if (IsControlCharacter(static_cast<unsigned char>(c))) c = ' ';
    }
    return text;
}

// The text for a terminal or a spreadsheet cell, every byte that could act there shown as an
// escape "\xNN" instead: the ASCII control characters, and a byte 0x80 to 0x9F (a C1
// control by itself, or after 0xC2 the second byte of one's UTF-8 form) unless it continues
// a UTF-8 character beyond U+00BF (the byte before it is 0xC3 to 0xF4 or another
// continuation byte). A backslash becomes "\\", so the escapes read back unambiguously.
// Every other byte stays as it is.
inline std::string EscapeControlCharacters(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    unsigned char before = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool continues = (before >= 0xC3 && before <= 0xF4) || (before >= 0x80 && before <= 0xBF);
        if (c == '\\') {
            out += "\\\\";
        } else if (IsControlCharacter(byte) || (byte >= 0x80 && byte <= 0x9F && !continues)) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
        before = byte;
    }
    return out;
}

}  // namespace tessarin
