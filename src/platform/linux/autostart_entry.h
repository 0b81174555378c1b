#pragma once
// The XDG autostart entry that starts the window program when the user logs in:
// tessarin.desktop in the user's autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart), which desktops that follow freedesktop.org's autostart rules read at login.
#include <string>

namespace tessarin::linux_platform {

inline constexpr const char* kAutostartEntryName = "tessarin.desktop";

// `argument` as one argument of a desktop entry's Exec key: quoted where the desktop-entry
// format reserves one of its characters, '%' doubled, and backslashes escaped once more
// for the key's string value. Empty when it holds what an entry cannot carry (a control
// character, or bytes that are not UTF-8).
std::string ExecArgument(const std::string& argument);

// The entry: `desktopEntry` (the text of the program's installed .desktop file) with its Exec
// line naming `executable` by its absolute path and --start-in-settings-folder, and
// X-GNOME-Autostart-enabled=true. Empty when `executable` cannot be written in an entry.
std::string AutostartEntryText(const std::string& desktopEntry, const std::string& executable);

// The user's autostart folder, with no trailing separator; empty when there is none.
std::string AutostartFolder();

// Writes `text` as the entry in `folder`, made (0700, with its parent) when missing, in one
// step: a file that was there is replaced whole or stays as it was. A symbolic link of another
// user on the way is refused, as for every file this program writes. Answers false with the
// reason when it cannot.
bool WriteAutostartEntry(const std::string& folder, const std::string& text, std::string& reason);

enum class Removal { Removed, WasAbsent, Failed };
// Removes the entry from `folder`: the name itself (a link there is removed, not followed). A
// folder reached through another user's link is refused, with the reason.
Removal RemoveAutostartEntry(const std::string& folder, std::string& reason);

}  // namespace tessarin::linux_platform
