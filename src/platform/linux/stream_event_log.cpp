#include "platform/linux/stream_event_log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace tessarin::linux_platform {

namespace {

// Windows-1252 0x80 .. 0x9F; 0 where the code page has no character.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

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

std::string Cp1252ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b >= 0x80 && b < 0xA0) {
            const char16_t mapped = kHighControls[b - 0x80];
            AppendUtf8(out, mapped != 0 ? mapped : 0xFFFD);
        } else {
            AppendUtf8(out, b);
        }
    }
    return out;
}

std::string IsoTimeStamp(const std::tm& local, long utcOffsetSeconds) {
    const char sign = utcOffsetSeconds < 0 ? '-' : '+';
    const long offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign,
                  offset / 3600, (offset / 60) % 60);
    return text;
}

std::string FormatLogLine(const std::string& text, const std::tm& local, long utcOffsetSeconds,
                          bool journal) {
    std::string plain = text;
    for (char& c : plain) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    std::string line = journal ? std::string() : IsoTimeStamp(local, utcOffsetSeconds);
    line += Cp1252ToUtf8(plain);
    line += '\n';
    return line;
}

bool IsJournalStream(int descriptor, const char* journalStream) {
    if (journalStream == nullptr || journalStream[0] == '\0') return false;
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX, &device, &inode) != 2) return false;
    struct stat info {};
    if (fstat(descriptor, &info) != 0) return false;
    return static_cast<std::uintmax_t>(info.st_dev) == device && static_cast<std::uintmax_t>(info.st_ino) == inode;
}

StreamEventLog::StreamEventLog(int descriptor)
    : descriptor_(descriptor), journal_(IsJournalStream(descriptor, std::getenv("JOURNAL_STREAM"))) {
    struct stat info {};
    socket_ = fstat(descriptor, &info) == 0 && S_ISSOCK(info.st_mode);
}

void StreamEventLog::Write(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const std::string line = FormatLogLine(text, local, local.tm_gmtoff, journal_);
    std::size_t written = 0;
    while (written < line.size()) {
        // The journal's stream is a socket: send without SIGPIPE, so a journal that went away
        // costs the log and not the program. Anything else is written.
        const ssize_t n = socket_ ? send(descriptor_, line.data() + written, line.size() - written, MSG_NOSIGNAL)
                                  : write(descriptor_, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A log nobody reads (a closed terminal, a full disk) must not stop the monitor.
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace tessarin::linux_platform
