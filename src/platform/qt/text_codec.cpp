#include "platform/qt/text_codec.h"

namespace tessarin::qt {

namespace {

// 0x80 .. 0x9F; 0 where Windows-1252 leaves the byte undefined (it then maps to itself, as
// Windows does).
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char16_t Decode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F && kHighControls[byte - 0x80] != 0) {
        return kHighControls[byte - 0x80];
    }
    return byte;
}

}  // namespace

QString FromAnsi(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) text.append(QChar(Decode(static_cast<unsigned char>(c))));
    return text;
}

namespace {

// The Windows-1252 byte of a character, or 0 for one it cannot hold (NUL holds itself).
int Encode(char16_t u) {
    if (u < 0x100 && Decode(static_cast<unsigned char>(u)) == u) return u;
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == u && u != 0) return 0x80 + i;
    }
    return -1;
}

}  // namespace

bool FitsAnsi(QChar c) {
    return Encode(c.unicode()) >= 0;
}

std::string ToAnsi(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        const int byte = Encode(c.unicode());
        bytes.push_back(byte >= 0 ? static_cast<char>(byte) : '?');
    }
    return bytes;
}

}  // namespace tessarin::qt
