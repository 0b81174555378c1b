// Windows-1252 and its crossings: to UTF-16 and back for the window toolkit, every byte
// unchanged; to UTF-8 for the log and from UTF-8 for the C library's locale texts, where the
// five undefined bytes have no character.
#include <gtest/gtest.h>

#include <string>

#include "base/windows_1252.h"

namespace tessarin {
namespace {

constexpr unsigned char kUndefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

std::string EveryByte() {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    return all;
}

TEST(Windows1252, AllButFiveBytesAreDefined) {
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        if (!Windows1252Defines(static_cast<unsigned char>(b))) ++undefined;
    }
    EXPECT_EQ(undefined, 5);
    for (const unsigned char b : kUndefined) EXPECT_FALSE(Windows1252Defines(b)) << int(b);
}

TEST(Windows1252, TheHighControlsAreTheCodePagesOwnCharacters) {
    const struct {
        unsigned char byte;
        char16_t character;
    } rows[] = {
        {0x41, u'A'},      {0x80, u'\u20AC'}, {0x8A, u'\u0160'}, {0x99, u'\u2122'},
        {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xFC, u'\u00FC'}, {0xFF, u'\u00FF'},
        {0x81, u'\u0081'}, {0x9D, u'\u009D'},  // undefined: the C1 control of that number
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Windows1252Character(row.byte), row.character) << int(row.byte);
        EXPECT_EQ(Windows1252Byte(row.character), row.byte) << int(row.byte);
    }
    EXPECT_EQ(Windows1252Byte(U'\u0080'), -1);  // the euro sign's byte is not U+0080's
    EXPECT_EQ(Windows1252Byte(U'\u65E5'), -1);
    EXPECT_EQ(Windows1252Byte(U'\U0001F600'), -1);
}

TEST(Windows1252, CrossesToUtf16AndBackEveryByteUnchanged) {
    EXPECT_EQ(Windows1252ToUtf16("ausgef\xFChrt"), u"ausgef\u00FChrt");
    EXPECT_EQ(Windows1252ToUtf16("\x80\x9F"), u"\u20AC\u0178");
    EXPECT_EQ(Utf16ToWindows1252(u"ausgef\u00FChrt \u20AC"), "ausgef\xFChrt \x80");
    EXPECT_EQ(Utf16ToWindows1252(u"\u65E5"), "?");
    EXPECT_EQ(Utf16ToWindows1252(u"\U0001F600 \u0080"), "?? ?");  // each surrogate half a "?"
    const std::string all = EveryByte();
    EXPECT_EQ(Windows1252ToUtf16(all).size(), all.size());
    EXPECT_EQ(Utf16ToWindows1252(Windows1252ToUtf16(all)), all);
}

TEST(Windows1252, CrossesToUtf8WithTheUndefinedBytesAsReplacementCharacters) {
    const struct {
        const char* bytes;
        const char* utf8;
    } rows[] = {
        {"Internetconnection found", "Internetconnection found"},
        {"ausgef\xFChrt \x80", "ausgef\xC3\xBChrt \xE2\x82\xAC"},
        {"lines\x81", "lines\xEF\xBF\xBD"},
        {"\x8D\x8F\x90\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x9F\xA0\xFF", "\xC5\xB8\xC2\xA0\xC3\xBF"},
    };
    for (const auto& row : rows) EXPECT_EQ(Windows1252ToUtf8(row.bytes), row.utf8) << row.bytes;
    EXPECT_EQ(Windows1252ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Windows1252, ComesFromUtf8WithAQuestionMarkForWhatItCannotHold) {
    const struct {
        const char* utf8;
        const char* bytes;
    } rows[] = {
        {"ausgef\xC3\xBChrt \xE2\x82\xAC \xE2\x98\x83 \xC3", "ausgef\xFChrt \x80 ? ?"},
        {"\xC2\xA0\xC3\xBF\xC5\xB8", "\xA0\xFF\x9F"},
        {"\xC2\x80\xC2\x81", "??"},           // C1 controls, also that of an undefined byte
        {"\xF0\x9F\x98\x80!", "?!"},          // beyond the BMP: one "?" for the character
        {"\xE2\x82x", "??x"},                 // cut: its lead and the stray continuation
        {"\x80\xFF", "??"},                   // bytes that begin no sequence
    };
    for (const auto& row : rows) EXPECT_EQ(Utf8ToWindows1252(row.utf8), row.bytes) << row.utf8;
}

TEST(Windows1252, EveryDefinedByteCrossesToUtf8AndBack) {
    std::string defined;
    for (const char byte : EveryByte()) {
        if (Windows1252Defines(static_cast<unsigned char>(byte))) defined += byte;
    }
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(defined)), defined);
}

}  // namespace
}  // namespace tessarin
