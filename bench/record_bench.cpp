// The line's record: the size of its file after a year of a line with 10 targets at the
// default rhythm (written through the record itself, minute by minute), and the time to print
// a year's daily summary from a full ten-year file (goal: under 200 ms), with the 24-hour
// picture beside it. Prints a Markdown section for bench/results.md.
//
//   record_bench [FOLDER] [--picture FILE.svg]
// FOLDER (default: a new folder under /dev/shm, where a sync costs nothing) holds the files
// and is removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/sim/sim_utc_clock.h"
#include "record/history_reader.h"
#include "record/history_recorder.h"
#include "record/history_store.h"
#include "record/picture.h"
#include "record/summary.h"

namespace {

using namespace tessarin;
namespace fs = std::filesystem;

// 2024-01-01 00:00 UTC.
constexpr std::int64_t kYearStart = 1704067200000;

std::uintmax_t FileSize(const std::string& path) {
    std::uintmax_t size = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        const auto one = fs::file_size(path + suffix, error);
        if (!error) size += one;
    }
    return size;
}

std::string Target(int i) { return "192.0.2." + std::to_string(10 + i); }

// A line at the default rhythm: a one-second tick (traffic every five), a burst of three
// pings to random targets every 181 ticks, 2 % of pings lost, an outage of 2 to 10 minutes
// about twice a week with one to three dials, the address changed, a report and an upload
// after each, and the program restarted once a week.
void RecordDays(HistoryRecorder& recorder, sim::SimUtcClock& clock, std::int64_t from, int days, std::mt19937& random) {
    clock.Set(from);
    recorder.ProgramStarted();
    recorder.ConnectionFound();
    std::uniform_int_distribution<int> target(0, 9), rtt(25, 60), percent(0, 99);
    std::uniform_int_distribution<int> outageStart(0, 3 * 86400 - 1), outageLength(120, 600), dials(1, 3);
    std::int64_t nextOutage = outageStart(random);
    int address = 1;
    const std::int64_t seconds = static_cast<std::int64_t>(days) * 86400;
    for (std::int64_t second = 0; second < seconds; ++second) {
        clock.Set(from + second * 1000);
        if (second == nextOutage) {
            recorder.ConnectionLost();
            const int tries = dials(random);
            const int length = outageLength(random);
            for (int i = 0; i < tries; ++i) {
                clock.Set(from + (second + length * i / tries) * 1000);
                recorder.DialBegun("Provider");
                clock.Set(from + (second + length * (i + 1) / tries) * 1000 - 500);
                recorder.DialEnded("Provider", i + 1 == tries ? 0 : 691);
            }
            second += length;
            clock.Set(from + second * 1000);
            recorder.ConnectionRenewed();
            const std::string old = "198.51.100." + std::to_string(address);
            address = address % 250 + 1;
            recorder.AddressChanged(old, "198.51.100." + std::to_string(address), "ppp0");
            recorder.ReportWritten("/var/lib/tessarin/status.html");
            recorder.UploadBegun("ftp.example.org");
            recorder.UploadEnded("ftp.example.org", UploadOutcome::Done, "226 Transfer complete.");
            nextOutage = second + outageStart(random);
        }
        if (second % 604800 == 604799) {
            recorder.ProgramEnded(ProgramEnd::Close);
            recorder.ProgramStarted();
            recorder.ConnectionFound();
        }
        if (second % 181 < 3) {
            recorder.PingOutcome(Target(target(random)), percent(random) >= 2, static_cast<std::uint32_t>(rtt(random)));
            if (second % 181 == 2) recorder.BurstEnded();
        }
        if (second % 5 == 0) {
            recorder.Traffic(20000 + static_cast<std::uint64_t>(percent(random)) * 100, 4000);
            recorder.Heartbeat();
        }
    }
    clock.Set(from + seconds * 1000);
    recorder.ProgramEnded(ProgramEnd::Close);
}

// Ten years of roll-ups, 400 days of events and bursts and 35 days of minutes, as a full file
// holds them, written straight into the tables.
void FillTenYears(const std::string& path, std::int64_t end, std::mt19937& random) {
    SqliteDb db(path, OpenMode::ReadWriteCreate);
    db.Exec("PRAGMA journal_mode = WAL");
    CreateHistorySchema(db);
    db.Exec("BEGIN");
    for (int i = 0; i < 10; ++i) {
        SqliteStatement target(db, "INSERT INTO targets(id, name) VALUES(?, ?)");
        target.Bind(1, i + 1).Bind(2, Target(i)).Run();
    }
    SqliteStatement sample(db, "INSERT INTO samples(span, t, covered_ms, connected_ms, outages, longest_outage_ms, redials,"
                                  " bytes_in, bytes_out) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SqliteStatement pings(db, "INSERT INTO sample_pings VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::uniform_int_distribution<int> rtt(25, 60), lost(0, 3);
    const auto add = [&](Span span, std::int64_t t, std::int64_t length, int pingsPerTarget) {
        sample.Bind(1, static_cast<std::int64_t>(span)).Bind(2, t).Bind(3, length).Bind(4, length - length / 200);
        sample.Bind(5, span == Span::Minute ? 0 : 1).Bind(6, 240000).Bind(7, span == Span::Minute ? 0 : 2);
        sample.Bind(8, length / 1000 * 4000).Bind(9, length / 1000 * 800).Run();
        if (pingsPerTarget == 0) return;
        for (int i = 0; i < 10; ++i) {
            const int sent = pingsPerTarget;
            const int dropped = std::min(sent, lost(random));
            pings.Bind(1, static_cast<std::int64_t>(span)).Bind(2, t).Bind(3, i + 1).Bind(4, sent).Bind(5, dropped);
            pings.Bind(6, static_cast<std::int64_t>(sent - dropped) * 40).Bind(7, 25).Bind(8, 60 + rtt(random));
            if (span == Span::Minute) pings.BindNull(9);
            else pings.Bind(9, rtt(random));
            pings.Run();
        }
    };
    const std::int64_t start = end - kRollupRetentionMs;
    for (std::int64_t t = start; t < end; t += kDayMs) add(Span::Day, t, kDayMs, 144);
    for (std::int64_t t = start; t < end; t += kHourMs) add(Span::Hour, t, kHourMs, 6);
    for (std::int64_t t = end - kMinuteRetentionMs; t < end; t += kMinuteMs) {
        add(Span::Minute, t, kMinuteMs, (t / kMinuteMs) % 3 == 0 ? 1 : 0);
    }
    SqliteStatement burst(db, "INSERT OR IGNORE INTO bursts VALUES(?, ?, ?, ?, ?, ?, ?)");
    SqliteStatement event(db, "INSERT INTO events(t, kind, subject, detail, code, duration_ms) VALUES(?, ?, ?, ?, ?, ?)");
    std::uniform_int_distribution<int> target(1, 10);
    for (std::int64_t t = end - kEventRetentionMs; t < end; t += 181000) {
        for (int i = 0; i < 3; ++i) {
            burst.Bind(1, t).Bind(2, target(random)).Bind(3, 1).Bind(4, 1).Bind(5, 30).Bind(6, 30).Bind(7, 30).Run();
        }
    }
    for (std::int64_t t = end - kEventRetentionMs; t < end; t += 3 * kDayMs) {
        event.Bind(1, t).Bind(2, std::string(event_kind::kConnectionLost)).Bind(3, std::string()).Bind(4, std::string());
        event.BindNull(5).BindNull(6).Run();
        event.Bind(1, t + 1000).Bind(2, std::string(event_kind::kDialBegun)).Bind(3, std::string("Provider"));
        event.Bind(4, std::string()).BindNull(5).BindNull(6).Run();
        event.Bind(1, t + 30000).Bind(2, std::string(event_kind::kDialEnded)).Bind(3, std::string("Provider"));
        event.Bind(4, std::string()).Bind(5, 0).Bind(6, 29000).Run();
        event.Bind(1, t + 240000).Bind(2, std::string(event_kind::kConnectionRenewed)).Bind(3, std::string());
        event.Bind(4, std::string()).BindNull(5).BindNull(6).Run();
    }
    db.Exec("COMMIT");
}

template <typename Work>
double MedianMs(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string Mib(std::uintmax_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::string picture;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--picture" && i + 1 < argc) picture = argv[++i];
        else folder = argument;
    }
    if (folder.empty()) folder = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                                 ("tessarin-record-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    std::mt19937 random(20240101);
    FixedTimeZone zone(3'600'000);  // Central European winter time, all year for simplicity

    // A year through the record.
    const std::string yearFile = folder + "/year.db";
    const auto begin = std::chrono::steady_clock::now();
    {
        sim::SimUtcClock clock(kYearStart);
        HistoryStore store(yearFile, zone);
        HistoryRecorder recorder(store, clock, zone, DiscardedEventLog::Instance());
        RecordDays(recorder, clock, kYearStart, 366, random);
    }
    const double yearSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const std::uintmax_t yearSize = FileSize(yearFile);
    const std::int64_t yearEnd = kYearStart + 366 * kDayMs;

    // Ten years, full.
    const std::string tenFile = folder + "/ten-years.db";
    FillTenYears(tenFile, yearEnd, random);
    const std::uintmax_t tenSize = FileSize(tenFile);
    std::size_t printed = 0;
    const double summaryMs = MedianMs(21, [&] {
        HistoryReader reader(tenFile);
        const HistorySummary summary = ReadSummary(reader, zone, yearEnd - 365 * kDayMs, yearEnd, SummaryStep::Day);
        printed = SummaryText(summary, zone).size();
    });
    const double monthMs = MedianMs(5, [&] {
        HistoryReader reader(tenFile);
        const HistorySummary summary = ReadSummary(reader, zone, yearEnd - 3652 * kDayMs, yearEnd, SummaryStep::Month);
        printed += SummaryText(summary, zone).size() * 0;
    });
    std::string svg;
    const double pictureMs = MedianMs(21, [&] {
        HistoryReader reader(yearFile);
        svg = PictureSvg(ReadPicture(reader, yearEnd - kDayMs, yearEnd, yearEnd), zone);
    });
    if (!picture.empty()) {
        HistoryReader reader(yearFile);
        // The last two days, as the history command draws them with --since 48h.
        const std::string week = PictureSvg(ReadPicture(reader, yearEnd - 2 * kDayMs, yearEnd, yearEnd), zone);
        std::FILE* out = std::fopen(picture.c_str(), "wb");
        if (out != nullptr) {
            std::fwrite(week.data(), 1, week.size(), out);
            std::fclose(out);
        }
    }

    std::printf("## The line's record\n\n");
    std::printf("| figure | value | goal |\n|---|---|---|\n");
    std::printf("| history file after a year of a line with 10 targets, written through the record minute by minute "
                "(35 days of minutes, a year of events and bursts, a year of hourly and daily roll-ups) | %s | bounded |\n",
                Mib(yearSize).c_str());
    std::printf("| full ten-year file (10 years of roll-ups, 400 days of events, 35 days of minutes, 10 targets) | %s | "
                "bounded |\n", Mib(tenSize).c_str());
    std::printf("| a year's daily summary (open, read, text: %zu bytes) from the full ten-year file, median of 21 | "
                "%.1f ms | under 200 ms |\n", printed, summaryMs);
    std::printf("| ten years' monthly summary from the same file, median of 5 | %.1f ms | |\n", monthMs);
    std::printf("| the last 24 hours' picture (open, read, SVG: %zu bytes) from the year's file, median of 21 | %.1f ms "
                "| |\n", svg.size(), pictureMs);
    std::printf("\nThe year took %.0f s to record on the simulated clock (%s, where a sync costs nothing).\n",
                yearSeconds, folder.c_str());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
