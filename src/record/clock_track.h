#pragma once
// What the record believes of the wall clock, so that a clock set wrong for a while (a router
// without a battery before NTP, a typo) deletes nothing. Each commit brings one reading. A
// reading within a few minutes of the last commit's continues its run; any other starts a new
// run. The settled time is the newest the clock is known to have reached: a run that began on
// the settled time carries it along; another run settles when a later run begins at or after
// its end (the readings before and after it agree it happened), or when it has gone on for a day
// (a clock consistent for a day is the clock). Rows go only when they are older than their keep
// by the earlier of the settled time and the reading, never by a reading alone.
#include <cstdint>
#include <optional>

namespace tessarin {

struct ClockTrack {
    std::int64_t last = 0;      // the reading of the last commit
    std::int64_t runStart = 0;  // the first reading of the run it belongs to
    std::optional<std::int64_t> settled;
    // The end of an earlier run that a lower reading followed: it settles when a later
    // reading reaches it, and goes when the clock is back on the settled time.
    std::optional<std::int64_t> pending;
    // Set by the last reading only: a pending run went, so it ran ahead, and what is dated
    // after this reading was written under a clock ahead.
    bool ranAhead = false;
};

// How far a reading may be from the last one and still continue its run.
inline constexpr std::int64_t kClockAheadMs = 15 * 60'000;
inline constexpr std::int64_t kClockBackMs = 5 * 60'000;
// How long a run lasts before its clock is taken as settled.
inline constexpr std::int64_t kClockSettlesMs = 86'400'000;

bool ClockContinues(std::int64_t reading, std::int64_t from);

// Takes a commit's reading into the track; answers the time the retention goes by, or none
// while no time is settled.
std::optional<std::int64_t> TakeClockReading(ClockTrack& track, std::int64_t now);

}  // namespace tessarin
