// Control characters blanked so that a foreign text stays one line of plain text.
#include <gtest/gtest.h>

#include <string>

#include "base/control_characters.h"

namespace tessarin {
namespace {

TEST(ControlCharacters, AreTheAsciiControlsAndDelete) {
    const struct {
        unsigned char byte;
        bool control;
    } rows[] = {
        {0x00, true}, {0x09, true}, {0x0A, true}, {0x1B, true}, {0x1F, true}, {0x7F, true},
        {0x20, false}, {0x41, false}, {0x7E, false}, {0x80, false}, {0x9B, false}, {0xFF, false},
    };
    for (const auto& row : rows) EXPECT_EQ(IsControlCharacter(row.byte), row.control) << int(row.byte);
}

TEST(ControlCharacters, EachBecomesOneBlankAndEverythingElseStays) {
    const struct {
        std::string text;
        std::string plain;
    } rows[] = {
        {"226 Transfer complete.", "226 Transfer complete."},
        {"550 odd\tname\x1b[2J", "550 odd name [2J"},
        {"two\r\nlines\x7F", "two  lines "},
        {std::string("nul\0end", 7), "nul end"},
        {"ausgef\xFChrt \x80 / ausgef\xC3\xBChrt \xE2\x82\xAC", "ausgef\xFChrt \x80 / ausgef\xC3\xBChrt \xE2\x82\xAC"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(BlankControlCharacters(row.text), row.plain) << row.text;
}

TEST(ControlCharacters, AreEscapedForATerminalAndTheRestStays) {
    const struct {
        std::string text;
        std::string shown;
    } rows[] = {
        {"226 Transfer complete.", "226 Transfer complete."},
        {"550 odd\tname\x1b[2J", "550 odd\\x09name\\x1b[2J"},
        {"two\r\nlines\x7F", "two\\x0d\\x0alines\\x7f"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"C:\\dir \\x1b", "C:\\\\dir \\\\x1b"},
        // A C1 control, by itself or in its UTF-8 form; letters of either kind stay.
        {"a\x9B" "2J b\xC2\x9B" "2J", "a\\x9b2J b\xC2\\x9b2J"},
        {"ausgef\xFChrt / ausgef\xC3\xBChrt \xE2\x82\xAC \xC4\x80", "ausgef\xFChrt / ausgef\xC3\xBChrt \xE2\x82\xAC \xC4\x80"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(EscapeControlCharacters(row.text), row.shown) << row.text;
}

}  // namespace
}  // namespace tessarin
