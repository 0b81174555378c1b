#pragma once
// Control characters in texts that go out as one line: a server's answer, a library's message.
#include <string>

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

}  // namespace tessarin
