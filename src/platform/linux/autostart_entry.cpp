#include "platform/linux/autostart_entry.h"

#include "platform/linux/linux_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessarin::linux_platform {

namespace {

// The files layer's words for the same refusal.
constexpr const char* kForeignLinkReason = "Refusing to follow a link owned by another user";

// Well-formed UTF-8 without control characters: what a desktop entry's value can hold as it is.
bool FitsAnEntry(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;
        std::size_t more = 0;
        if (c < 0x80) more = 0;
        else if (c >= 0xc2 && c <= 0xdf) more = 1;
        else if (c >= 0xe0 && c <= 0xef) more = 2;
        else if (c >= 0xf0 && c <= 0xf4) more = 3;
        else return false;
        if (i + more >= text.size()) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

// A folder reached through a symbolic link that is neither this user's nor root's.
bool ForeignLinkOnTheWay(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat info {};
        if (lstat(prefix.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_uid != geteuid() &&
            info.st_uid != 0) {
            return true;
        }
        if (slash == std::string::npos) return false;
    }
}

}  // namespace

std::string ExecArgument(const std::string& argument) {
    if (argument.empty() || !FitsAnEntry(argument)) return {};
    // The characters the desktop-entry format reserves: an argument holding one must be quoted.
    const bool quoted = argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string out;
    if (quoted) out += '"';
    for (const char c : argument) {
        // Within the quotes, these four take a backslash.
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        // A literal '%' is written "%%": a single one starts a field code.
        if (c == '%') out += '%';
        out += c;
    }
    if (quoted) out += '"';
    // The key's value is a string first, whose escapes are undone before the quoting is read:
    // every backslash is written twice more.
    std::string escaped;
    for (const char c : out) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string AutostartEntryText(const std::string& desktopEntry, const std::string& executable) {
    if (executable.empty() || executable[0] != '/') return {};
    const std::string program = ExecArgument(executable);
    if (program.empty()) return {};
    const std::string exec = "Exec=" + program + " --start-in-settings-folder";
    std::string out;
    bool execWritten = false;
    std::size_t start = 0;
    while (start < desktopEntry.size()) {
        std::size_t end = desktopEntry.find('\n', start);
        if (end == std::string::npos) end = desktopEntry.size();
        const std::string line = desktopEntry.substr(start, end - start);
        start = end + 1;
        if (line.rfind("Exec=", 0) == 0) {
            out += exec + "\n";
            execWritten = true;
        } else if (line.rfind("X-GNOME-Autostart-enabled=", 0) != 0) {
            out += line + "\n";
        }
    }
    if (!execWritten) out += exec + "\n";
    return out + "X-GNOME-Autostart-enabled=true\n";
}

std::string AutostartFolder() {
    const std::string base = UserConfigHome();
    return base.empty() ? std::string() : base + "/autostart";
}

bool WriteAutostartEntry(const std::string& folder, const std::string& text, std::string& reason) {
    // Nothing is made through another user's link either (the write itself would refuse it).
    if (ForeignLinkOnTheWay(folder)) {
        reason = kForeignLinkReason;
        return false;
    }
    const std::size_t slash = folder.find_last_of('/');
    for (const std::string& made : {slash == 0 || slash == std::string::npos ? std::string() : folder.substr(0, slash),
                                    folder}) {
        if (made.empty()) continue;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = made + ": " + std::strerror(errno);
            return false;
        }
    }
    LinuxFiles files;
    return files.ReplacePrivateFile(folder + "/" + kAutostartEntryName, text, reason);
}

Removal RemoveAutostartEntry(const std::string& folder, std::string& reason) {
    if (ForeignLinkOnTheWay(folder)) {
        reason = kForeignLinkReason;
        return Removal::Failed;
    }
    const std::string path = folder + "/" + kAutostartEntryName;
    if (unlink(path.c_str()) == 0) return Removal::Removed;
    if (errno == ENOENT || errno == ENOTDIR) return Removal::WasAbsent;
    reason = std::strerror(errno);
    return Removal::Failed;
}

}  // namespace tessarin::linux_platform
