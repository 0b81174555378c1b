// The autostart entry's text: the installed entry with the running program's absolute path in
// its Exec line, quoted as the desktop-entry format reads it, and the autostart key.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/autostart_entry.h"

namespace tessarin::linux_platform {
namespace {

TEST(AutostartEntry, TheProgramsPathIsOneArgumentOfTheExecLineWhateverItHolds) {
    const struct {
        const char* path;
        const char* written;  // as it stands in the file
    } rows[] = {
        {"/usr/bin/tessarin", "/usr/bin/tessarin"},
        {"/opt/my apps/tessarin", "\"/opt/my apps/tessarin\""},
        {"/home/o'neil/bin/tessarin", "\"/home/o'neil/bin/tessarin\""},
        // Within the quotes '"', '`', '$' and '\' take a backslash, which the string value
        // escapes once more; '%' is doubled, quoted or not.
        {"/opt/\"q\"/t", "\"/opt/\\\\\"q\\\\\"/t\""},
        {"/opt/$HOME/t", "\"/opt/\\\\$HOME/t\""},
        {"/opt/a\\b/t", "\"/opt/a\\\\\\\\b/t\""},
        {"/opt/100%/t", "/opt/100%%/t"},
        {"/opt/~x;y/t", "\"/opt/~x;y/t\""},
        {"/opt/\xc3\xa9t\xc3\xa9/t", "/opt/\xc3\xa9t\xc3\xa9/t"},
    };
    for (const auto& row : rows) EXPECT_EQ(ExecArgument(row.path), row.written) << row.path;
    // What an entry cannot carry: a line end, another control character, bytes that are not UTF-8.
    for (const char* refused : {"/opt/a\nb/t", "/opt/a\tb", "/opt/\xe9t\xe9/t", "/opt/\xc3"}) {
        EXPECT_EQ(ExecArgument(refused), "") << refused;
    }
}

TEST(AutostartEntry, TheInstalledEntryWithTheProgramAndTheAutostartKey) {
    const std::string installed =
        "[Desktop Entry]\nType=Application\nName=Tessarin\nExec=tessarin --start-in-settings-folder\n"
        "Icon=tessarin\nX-GNOME-Autostart-enabled=false\nKeywords=ppp;\n";
    EXPECT_EQ(AutostartEntryText(installed, "/opt/my apps/tessarin"),
              "[Desktop Entry]\nType=Application\nName=Tessarin\n"
              "Exec=\"/opt/my apps/tessarin\" --start-in-settings-folder\nIcon=tessarin\nKeywords=ppp;\n"
              "X-GNOME-Autostart-enabled=true\n");
    // No relative path (an autostart entry is read from anywhere), nothing an entry cannot carry.
    EXPECT_EQ(AutostartEntryText(installed, "tessarin"), "");
    EXPECT_EQ(AutostartEntryText(installed, "/opt/a\nExec=/bin/evil"), "");
}

}  // namespace
}  // namespace tessarin::linux_platform
