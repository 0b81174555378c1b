#pragma once
// The small status file the running program keeps current in its runtime folder, for the
// status command: what it last knew of the line. One "key=value" line per field, the text in
// the core's bytes; unknown keys are skipped when it is read, so a newer writer's file still
// reads. Pure functions; the writing and the reading are the callers'.
#include <cstdint>
#include <optional>
#include <string>

#include "record/line_metrics.h"
#include "record/local_time.h"

namespace tessarin {

inline constexpr const char* kStatusFileName = "tessarin.status";

struct LineStatus {
    std::int64_t pid = 0;
    std::int64_t updatedMs = 0;  // when the file was written
    bool connected = false;
    std::int64_t sinceMs = 0;    // connected or not since then
    std::string address;         // empty when none is known
    std::string interfaceName;
    struct Upload {
        std::int64_t endedMs = 0;
        bool arrived = false;
        std::string server;
        std::string lastAnswer;
    };
    std::optional<Upload> lastUpload;
    struct FailedDial {
        std::int64_t endedMs = 0;
        std::uint32_t code = 0;
        std::string reason;  // empty where the dialer said no more than its code
    };
    std::optional<FailedDial> lastFailedDial;
    std::uint64_t hourSent = 0, hourLost = 0;
};

LineStatus StatusOf(const LineMetricsSnapshot& line, std::int64_t pid, std::int64_t nowMs);

std::string StatusFileText(const LineStatus& status);
// False when the text is no status file (no `connected` line, a number that is none).
bool ParseStatusFile(const std::string& text, LineStatus& status);

// What the status command prints, for the program `program`: "connected since ..." or
// "not connected since ...", the address, the last upload and its outcome, while not
// connected the last failed dial and why, the loss of the last hour; local times. `running` false: the copy that wrote it is gone, and the text says so.
std::string StatusReportText(const LineStatus& status, const std::string& program, bool running,
                             const TimeZone& zone);

// The status command's exit codes, as `systemctl is-active` style tools read them.
inline constexpr int kStatusConnected = 0;
inline constexpr int kStatusNotConnected = 1;
inline constexpr int kStatusNotRunning = 3;
inline constexpr int kStatusUnknown = 4;  // a status file that cannot be read

}  // namespace tessarin
