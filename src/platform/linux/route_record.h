#pragma once
// The record of the routes this process has taken out and not yet put back, so that a process
// killed in between leaves them for the next start to put back: a file in the per-user runtime
// folder with one route a line, the kernel's own message in hexadecimal. The file is held under
// an exclusive flock while routes are out, so a start meanwhile leaves them to this process;
// the kernel drops the lock when the process ends, however it ends.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace tessarin::linux_platform {

using RouteMessage = std::vector<std::uint8_t>;

// One line of the record (without its line break), and back; empty when the line is no such
// text.
std::string RecordLine(const RouteMessage& message);
RouteMessage FromRecordLine(const std::string& line);

class RouteRecord {
public:
    // In the per-user runtime folder (RuntimeDirectory), looked for when first needed.
    RouteRecord() = default;
    // In the file given.
    explicit RouteRecord(std::string path) : path_(std::move(path)), chosen_(true) {}

    // The file; empty when there is no folder for it (Problem says why).
    const std::string& Path();
    // Why routes cannot be recorded: the folder's problem, or the file that cannot be written.
    std::string Problem();

    // Writes `routes` as the record and holds it locked while there are any; removes it when
    // there are none. False when the record cannot be kept.
    bool Keep(const std::vector<RouteMessage>& routes);

    // A record that an ended process left: opened, locked for this one, and its lines. Nothing
    // when there is none or its process still runs (it puts the routes back itself); `problem`
    // is set when it is there but cannot be read.
    struct Left {
        UniqueFd file;
        std::vector<std::string> lines;
    };
    std::optional<Left> TakeLeft(std::string& problem);
    // Rewrites a record taken over with the lines still to keep, or removes it when none are.
    void Settle(Left& left, const std::vector<std::string>& kept);

private:
    std::string path_;
    bool chosen_ = false;
    std::string folderProblem_;
    UniqueFd held_;  // the record while this process has routes out
};

}  // namespace tessarin::linux_platform
