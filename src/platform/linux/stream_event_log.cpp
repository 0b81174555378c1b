#include "platform/linux/stream_event_log.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "base/control_characters.h"
#include "base/windows_1252.h"

namespace tessarin::linux_platform {

std::string IsoTimeStamp(const std::tm& local, long utcOffsetSeconds) {
    const char sign = utcOffsetSeconds < 0 ? '-' : '+';
    const long offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign,
                  offset / 3600, (offset / 60) % 60);
    return text;
}

std::string FormatLogLine(const std::string& text, LogLevel level, const std::tm& local,
                          long utcOffsetSeconds, bool journal) {
    std::string line = journal ? "<" + std::to_string(static_cast<int>(level)) + ">"
                               : IsoTimeStamp(local, utcOffsetSeconds);
    line += Windows1252ToUtf8(BlankControlCharacters(text));
    line += '\n';
    return line;
}

std::string DroppedLinesNote(std::size_t dropped) {
    return "(" + std::to_string(dropped) + (dropped == 1 ? " log line" : " log lines") +
           " dropped: the output did not take them)";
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
    if (fstat(descriptor, &info) != 0) return;
    if (S_ISSOCK(info.st_mode)) {
        medium_ = Medium::Socket;
    } else if (S_ISFIFO(info.st_mode) || isatty(descriptor)) {
        // O_NONBLOCK on the descriptor itself would change the open file that the shell and
        // the helpers share. Opened anew through /proc, a pipe or terminal gets a file of its
        // own. That fails for a pipe whose reader is gone already (ENXIO): it is then
        // written only when poll says it has room, in pieces the pipe takes whole.
        own_ = open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(),
                    O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        medium_ = own_ >= 0 ? Medium::OwnOpening : Medium::Polled;
    }
}

StreamEventLog::~StreamEventLog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Flush();  // a last chance for the note of dropped lines, without waiting either
    }
    if (own_ >= 0) close(own_);
}

void StreamEventLog::Write(const std::string& text, LogLevel level) {
    if (level > lowest_) return;
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    Emit(FormatLogLine(text, level, local, local.tm_gmtoff, journal_));
}

void StreamEventLog::WriteForeignLine(const std::string& utf8Text, LogLevel level) {
    if (level > lowest_) return;
    const std::string prefix = journal_ ? "<" + std::to_string(static_cast<int>(level)) + ">" : std::string();
    Emit(prefix + BlankControlCharacters(utf8Text) + '\n');
}

void StreamEventLog::Emit(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Flush()) {
        ++dropped_;
        return;
    }
    const std::size_t written = WriteNow(line.data(), line.size());
    if (written == 0) {
        ++dropped_;
        return;
    }
    // Taken in part: the rest goes first next time, so the line is never cut.
    if (written < line.size()) pending_.assign(line, written);
}

bool StreamEventLog::Flush() {
    if (!pending_.empty()) {
        pending_.erase(0, WriteNow(pending_.data(), pending_.size()));
        if (!pending_.empty()) return false;
    }
    if (dropped_ == 0) return true;
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const std::string note =
        FormatLogLine(DroppedLinesNote(dropped_), LogLevel::Warning, local, local.tm_gmtoff, journal_);
    const std::size_t written = WriteNow(note.data(), note.size());
    if (written == 0) return false;
    dropped_ = 0;
    if (written < note.size()) {
        pending_.assign(note, written);
        return false;
    }
    return true;
}

std::size_t StreamEventLog::WriteNow(const char* data, std::size_t size) {
    while (true) {
        ssize_t n = -1;
        switch (medium_) {
            case Medium::Socket:
                n = send(descriptor_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
                break;
            case Medium::OwnOpening:
                n = write(own_, data, size);
                break;
            case Medium::Polled: {
                // Room for one piece of PIPE_BUF bytes, which a pipe takes whole or not at all.
                pollfd room{descriptor_, POLLOUT, 0};
                if (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return 0;
                n = write(descriptor_, data, size < PIPE_BUF ? size : PIPE_BUF);
                break;
            }
            case Medium::File:
                n = write(descriptor_, data, size);
                break;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN (full), EPIPE (nobody reads), ENOSPC, ...: nothing taken this time.
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

}  // namespace tessarin::linux_platform
