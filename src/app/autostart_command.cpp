#include "app/autostart_command.h"

#include <cstdio>

#include "app/desktop_entry.h"
#include "platform/linux/autostart_entry.h"

namespace tessarin {

namespace {

int Fail(const std::string& program, const std::string& message) {
    std::fputs((program + ": " + message + "\n").c_str(), stderr);
    return 1;
}

}  // namespace

int RunAutostartCommand(CommandLine::Autostart wanted, const std::string& executable, const std::string& program) {
    const std::string folder = linux_platform::AutostartFolder();
    if (folder.empty()) return Fail(program, "no folder for the autostart entry: neither $XDG_CONFIG_HOME nor a home");
    const std::string path = folder + "/" + linux_platform::kAutostartEntryName;
    std::string reason;
    if (wanted == CommandLine::Autostart::On) {
        const std::string text = linux_platform::AutostartEntryText(kInstalledDesktopEntry, executable);
        if (text.empty()) {
            return Fail(program, "the program's path '" + executable + "' cannot be written in an autostart entry");
        }
        if (!linux_platform::WriteAutostartEntry(folder, text, reason)) {
            return Fail(program, "cannot write the autostart entry '" + path + "': " + reason);
        }
        std::printf("Tessarin will start at login: wrote '%s'\n", path.c_str());
        return 0;
    }
    switch (linux_platform::RemoveAutostartEntry(folder, reason)) {
        case linux_platform::Removal::Removed:
            std::printf("Tessarin will no longer start at login: removed '%s'\n", path.c_str());
            return 0;
        case linux_platform::Removal::WasAbsent:
            std::printf("Tessarin does not start at login: there is no '%s'\n", path.c_str());
            return 0;
        case linux_platform::Removal::Failed: break;
    }
    return Fail(program, "cannot remove the autostart entry '" + path + "': " + reason);
}

}  // namespace tessarin
