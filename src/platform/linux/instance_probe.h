#pragma once
// Whether a copy of the program runs, seen from outside it, for the status command: the copy
// holds an flock on its lock file for as long as it lives (and the kernel lets go of it at any
// end, a crash included). The probe reads the kernel's table of locks instead of trying the
// lock itself, so it can never make a copy that starts at that moment think another one runs.
#include <sys/types.h>

#include <string>

namespace tessarin::linux_platform {

// Whether `procLocks` (the text of /proc/locks) holds an flock on the file of that device and inode.
bool LocksHoldFlockOn(const std::string& procLocks, dev_t device, ino_t inode);

// Whether some process holds an flock on the file at `path`; false when there is no such file.
bool FlockHeld(const std::string& path);

// The status file at `path`, read when it is a regular file of at most kMostStatusFileBytes:
// false when there is none; true with `problem` set when it is there but cannot be read (a
// FIFO, a device, a folder, too large), never waiting for a writer.
inline constexpr long kMostStatusFileBytes = 64 * 1024;
bool ReadStatusFile(const std::string& path, std::string& text, std::string& problem);

// What the status command reads: the status file in this user's runtime folder (`present`
// false when there is none; `problem` set when it is there but cannot be read) and whether
// the copy that keeps it runs.
struct RunningStatus {
    bool present = false;
    std::string text;
    std::string problem;
    bool running = false;
};
RunningStatus ReadRunningStatus(const std::string& statusFileName, const std::string& lockName);

}  // namespace tessarin::linux_platform
