#pragma once
// Windows-1252, the code page of every text in the core, and its crossings to Unicode. The
// code page leaves five bytes undefined: 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
#include <string>
#include <string_view>

namespace tessarin {

// Whether the code page gives the byte a character of its own: every byte but those five.
bool Windows1252Defines(unsigned char byte);

// The character a byte stands for. An undefined byte stands for the C1 control of the same
// number, as Windows converts it, so that every byte crosses to Unicode and back unchanged.
char16_t Windows1252Character(unsigned char byte);

// The byte that stands for a character, the reverse of Windows1252Character (the C1 controls
// of the undefined bytes included); -1 for a character the code page cannot hold.
int Windows1252Byte(char32_t character);

// The window toolkit's crossings, one UTF-16 unit for each byte and the reverse: every byte
// comes back as itself, and each unit the code page cannot hold (a surrogate half too)
// becomes "?".
std::u16string Windows1252ToUtf16(std::string_view bytes);
std::string Utf16ToWindows1252(std::u16string_view text);

// The crossings to and from UTF-8 text from and for the outside (the log, the C library's
// locale texts). There the undefined bytes have no character: they become U+FFFD, and the C1
// controls become "?", as every character the code page cannot hold does. A malformed or
// cut sequence gives a "?" for its first byte and is read on from the next one.
std::string Windows1252ToUtf8(std::string_view bytes);
std::string Utf8ToWindows1252(std::string_view text);

}  // namespace tessarin
