#pragma once
// The line's record on a simulated clock, writing a real SQLite file in a folder of the test's
// own, which goes when the test ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/sim/sim_event_log.h"
#include "platform/sim/sim_utc_clock.h"
#include "record/history_reader.h"
#include "record/history_recorder.h"
#include "record/history_store.h"
#include "record/local_time.h"
#include "record/sqlite_db.h"

namespace tessarin::testing {

// A folder of the test's own under the system's temporary folder.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("tessarin-record-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// 2025-03-03 00:00:00 UTC, a Monday.
inline constexpr std::int64_t kStart = 1740960000000;

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class RecordTest : public ::testing::Test {
protected:
    RecordTest() { MakeRecorder(); }

    void MakeRecorder() {
        recorder.reset();
        store = std::make_unique<HistoryStore>(path, zone);
        recorder = std::make_unique<HistoryRecorder>(*store, clock, zone, log);
    }

    // Moves the clock in steps of a second with a heartbeat each, as the monitor's tick does.
    void Run(std::int64_t milliseconds) {
        for (std::int64_t moved = 0; moved < milliseconds;) {
            const std::int64_t step = std::min<std::int64_t>(1000, milliseconds - moved);
            clock.Advance(step);
            moved += step;
            recorder->Heartbeat();
        }
    }

    std::vector<SampleRow> Samples(Span span, std::int64_t from = 0, std::int64_t until = INT64_MAX) {
        HistoryReader reader(path);
        return reader.Samples(span, from, until);
    }
    std::vector<EventRow> Events() {
        HistoryReader reader(path);
        return reader.Events(0, INT64_MAX);
    }
    std::vector<BurstRow> Bursts() {
        HistoryReader reader(path);
        return reader.Bursts(0, INT64_MAX);
    }

    TempFolder folder;
    std::string path = folder.File(kHistoryFileName);
    FixedTimeZone zone{0};
    sim::SimUtcClock clock{kStart};
    sim::SimEventLog log;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryRecorder> recorder;
};

}  // namespace tessarin::testing
