#include "record/clock_track.h"

#include <algorithm>

namespace tessarin {

bool ClockContinues(std::int64_t reading, std::int64_t from) {
    return reading >= from - kClockBackMs && reading <= from + kClockAheadMs;
}

namespace {

void Refute(ClockTrack& track) {
    track.ranAhead = track.pending.has_value();
    track.pending.reset();
}

void Settle(ClockTrack& track, std::int64_t reached) {
    track.settled = std::max(track.settled.value_or(reached), reached);
}

}  // namespace

std::optional<std::int64_t> TakeClockReading(ClockTrack& track, std::int64_t now) {
    track.ranAhead = false;
    const bool onSettled = track.settled && *track.settled == track.last;
    if (ClockContinues(now, track.last)) {
        if (onSettled) {
            track.settled = now;
        } else if (now - track.runStart >= kClockSettlesMs) {
            track.settled = now;
            if (track.pending && *track.pending > now) Refute(track);
            track.pending.reset();
        }
        track.last = now;
    } else {
        if (now > track.last) {
            // A later reading after the break: the run that ended happened, and so did an
            // earlier one this reading reaches.
            Settle(track, track.last);
            if (track.pending && *track.pending <= now) {
                Settle(track, *track.pending);
                track.pending.reset();
            }
        } else if (!onSettled) {
            // A lower reading: either this one or the run that ended is wrong; the run waits
            // for a later reading to reach it (the lower of two that wait).
            if (track.pending && *track.pending <= now) {
                Settle(track, *track.pending);
                track.pending.reset();
            }
            track.pending = std::min(track.pending.value_or(track.last), track.last);
        }
        track.runStart = track.last = now;
        if (track.settled && ClockContinues(now, *track.settled)) {
            // Back on the settled time: what ran ahead of it did not happen.
            track.settled = now;
            Refute(track);
        }
    }
    if (!track.settled) return std::nullopt;
    return std::min(now, *track.settled);
}

}  // namespace tessarin
