#pragma once
// Reads the history file back, for the history command and the picture. Opens it read-only,
// so it may run beside the program that writes it.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "record/history_rows.h"
#include "record/history_store.h"
#include "record/sqlite_db.h"

namespace tessarin {

// A sample of any span, with its pings per target; `rttMedian` only in hours and days.
struct SampleRow {
    std::int64_t t = 0;
    std::int64_t coveredMs = 0, connectedMs = 0;
    std::int64_t outages = 0, longestOutageMs = 0, redials = 0;
    std::int64_t bytesIn = 0, bytesOut = 0;
    struct Pings {
        PingTally tally;
        std::optional<std::int64_t> rttMedian;
    };
    std::map<std::string, Pings> pings;
};

class HistoryReader {
public:
    // Throws SqliteError when the file cannot be opened or read as a history, or is not the
    // record's own (CheckHistoryFile, LookAtHistoryFiles). Each statement is stopped after
    // `statementLimit`.
    explicit HistoryReader(const std::string& path,
                           std::chrono::milliseconds statementLimit = SqliteDb::kStatementLimit);

    // Rows with from <= t < until, in time order.
    std::vector<SampleRow> Samples(Span span, std::int64_t from, std::int64_t until);
    std::vector<EventRow> Events(std::int64_t from, std::int64_t until);
    std::vector<BurstRow> Bursts(std::int64_t from, std::int64_t until);

private:
    SqliteDb db_;
};

}  // namespace tessarin
