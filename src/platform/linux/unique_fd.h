#pragma once
// A file descriptor owned by one object, closed when the owner goes, so that no failure branch
// needs a close of its own; and the whole-buffer reads and writes the Linux layer's files share.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

namespace tessarin::linux_platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Hands the descriptor over: the caller closes it (a close whose answer counts, say).
    int Release() { return std::exchange(fd_, -1); }
    // Closes the one held, if any, and holds `fd` instead.
    void Reset(int fd = -1);
    // Closes it now; false (errno tells why) when the close failed, as it may for bytes written.
    bool Close();

private:
    int fd_ = -1;
};

// Writes every byte from `offset` on, across short writes and interruptions; errno tells why
// when it fails.
bool WriteAllAt(int fd, const std::string& bytes, off_t offset);
// Reads from the descriptor's position to the end of the file, at most `limit` bytes more than
// it needs (no file of ours is longer); errno tells why when it fails.
bool ReadAll(int fd, std::string& bytes, std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace tessarin::linux_platform
