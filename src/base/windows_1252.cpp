#include "base/windows_1252.h"

namespace tessarin {

namespace {

// 0x80 .. 0x9F; 0 where the code page leaves the byte undefined. Every other byte is the
// character of the same number.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

constexpr char kUnheld = '?';

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool Windows1252Defines(unsigned char byte) {
    return byte < 0x80 || byte >= 0xA0 || kHighControls[byte - 0x80] != 0;
}

char16_t Windows1252Character(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0 && kHighControls[byte - 0x80] != 0) return kHighControls[byte - 0x80];
    return byte;
}

int Windows1252Byte(char32_t character) {
    if (character < 0x100 && Windows1252Character(static_cast<unsigned char>(character)) == character) {
        return static_cast<int>(character);
    }
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] != 0 && kHighControls[i] == character) return 0x80 + i;
    }
    return -1;
}

std::u16string Windows1252ToUtf16(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) text += Windows1252Character(static_cast<unsigned char>(byte));
    return text;
}

std::string Utf16ToWindows1252(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const char16_t unit : text) {
        const int byte = Windows1252Byte(unit);
        bytes += byte >= 0 ? static_cast<char>(byte) : kUnheld;
    }
    return bytes;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        AppendUtf8(out, Windows1252Defines(b) ? Windows1252Character(b) : 0xFFFD);
    }
    return out;
}

std::string Utf8ToWindows1252(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        std::size_t length = 1;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            length = 4;
        } else {
            out += kUnheld;
            ++i;
            continue;
        }
        bool whole = i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) whole = false;
            c = (c << 6) | (next & 0x3F);
        }
        if (!whole) {
            out += kUnheld;
            ++i;
            continue;
        }
        i += length;
        // A C1 control has no byte here, not even one of the undefined ones.
        const int byte = c >= 0x80 && c < 0xA0 ? -1 : Windows1252Byte(c);
        out += byte >= 0 ? static_cast<char>(byte) : kUnheld;
    }
    return out;
}

}  // namespace tessarin
