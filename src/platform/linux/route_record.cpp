#include "platform/linux/route_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/linux_kernel.h"

namespace tessarin::linux_platform {

namespace {

// No record of ours is that long.
constexpr std::size_t kLongestRecord = 1u << 20;

UniqueFd OpenRecord(const std::string& path, int flags) {
    if (path.empty()) return UniqueFd();
    return UniqueFd(open(path.c_str(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
}

// The whole record anew, on the disk before the route it names is touched.
bool Rewrite(int fd, const std::string& text) {
    return ftruncate(fd, 0) == 0 && WriteAllAt(fd, text, 0) && fsync(fd) == 0;
}

}  // namespace

std::string RecordLine(const RouteMessage& message) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(message.size() * 2);
    for (const std::uint8_t b : message) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

RouteMessage FromRecordLine(const std::string& line) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (line.size() % 2 != 0) return {};
    RouteMessage bytes;
    bytes.reserve(line.size() / 2);
    for (std::size_t i = 0; i < line.size(); i += 2) {
        const int high = value(line[i]);
        const int low = value(line[i + 1]);
        if (high < 0 || low < 0) return {};
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

const std::string& RouteRecord::Path() {
    // Looked for when first needed: a helper that only reads tables makes no folder.
    if (!chosen_) {
        chosen_ = true;
        const RuntimeFolder folder = FindRuntimeFolder();
        if (folder.path.empty()) {
            folderProblem_ = folder.problem;
        } else {
            path_ = folder.path + "/Tessarin-removed-routes";
        }
    }
    return path_;
}

std::string RouteRecord::Problem() {
    return Path().empty() ? "no private folder for it (" + folderProblem_ + ")" : path_ + " cannot be written";
}

bool RouteRecord::Keep(const std::vector<RouteMessage>& routes) {
    if (routes.empty()) {
        if (held_.Valid()) {
            unlink(path_.c_str());
            held_.Reset();
        }
        return true;
    }
    if (!held_.Valid()) {
        UniqueFd fd = OpenRecord(Path(), O_CREAT);
        // Held while routes are out, so that a start meanwhile leaves them to this process.
        if (!fd.Valid() || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
        held_ = std::move(fd);
    }
    std::string text;
    for (const RouteMessage& route : routes) text += RecordLine(route) + "\n";
    return Rewrite(held_.Get(), text);
}

std::optional<RouteRecord::Left> RouteRecord::TakeLeft(std::string& problem) {
    if (Path().empty()) return std::nullopt;  // no folder: the guard says so, and nothing was recorded
    UniqueFd fd = OpenRecord(path_, 0);
    if (!fd.Valid()) {
        if (errno != ENOENT) problem = "The route record " + path_ + " cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    // Locked: its process still runs and puts them back itself.
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    std::string text;
    ReadAll(fd.Get(), text, kLongestRecord);
    Left left{std::move(fd), {}};
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) left.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return left;
}

void RouteRecord::Settle(Left& left, const std::vector<std::string>& kept) {
    if (kept.empty()) {
        unlink(path_.c_str());
    } else {
        std::string text;
        for (const std::string& line : kept) text += line + "\n";
        Rewrite(left.file.Get(), text);
    }
    left.file.Reset();
}

}  // namespace tessarin::linux_platform
