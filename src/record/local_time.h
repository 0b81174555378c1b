#pragma once
// Local time for the record's readers and its day boundaries. The record keeps UTC
// milliseconds; a time zone turns them into the calendar the user reads. The zone is injected:
// the machine's own in the program, a fixed offset in tests.
#include <cstdint>
#include <string>

namespace tessarin {

inline constexpr std::int64_t kMinuteMs = 60'000;
inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDayMs = 86'400'000;

class TimeZone {
public:
    virtual ~TimeZone() = default;
    // Local time minus UTC at that moment, in milliseconds.
    virtual std::int64_t OffsetMs(std::int64_t utcMs) const = 0;
};

// The machine's zone, as the C library knows it (TZ, /etc/localtime, the Windows setting).
class SystemTimeZone : public TimeZone {
public:
    std::int64_t OffsetMs(std::int64_t utcMs) const override;
};

class FixedTimeZone : public TimeZone {
public:
    explicit FixedTimeZone(std::int64_t offsetMs) : offsetMs_(offsetMs) {}
    std::int64_t OffsetMs(std::int64_t) const override { return offsetMs_; }

private:
    std::int64_t offsetMs_;
};

struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(int year, int month, int day);
CivilTime CivilFromMs(std::int64_t ms);  // of a count of milliseconds since 1970 (no zone)
std::int64_t MsFromCivil(const CivilTime& civil);

CivilTime ToLocal(const TimeZone& zone, std::int64_t utcMs);
// The UTC moment of a local calendar time: the earlier one where a clock change repeats it, and
// where a change skips it (a midnight that does not exist), the first moment after the skip.
std::int64_t FromLocal(const TimeZone& zone, const CivilTime& local);

// The UTC moment at which the local hour, day or month holding `utcMs` began (never after it).
// An hour cut by a clock change begins or ends at the change; a day whose midnight was skipped
// begins at the first moment that exists after it; a day skipped whole has no start.
std::int64_t LocalHourStart(const TimeZone& zone, std::int64_t utcMs);
std::int64_t LocalDayStart(const TimeZone& zone, std::int64_t utcMs);
std::int64_t LocalMonthStart(const TimeZone& zone, std::int64_t utcMs);
// The start of the next local hour, day or month after the one holding `utcMs`: always later
// than `utcMs`, so a loop over them moves forward and ends in every zone.
std::int64_t NextLocalHour(const TimeZone& zone, std::int64_t utcMs);
std::int64_t NextLocalDay(const TimeZone& zone, std::int64_t utcMs);
std::int64_t NextLocalMonth(const TimeZone& zone, std::int64_t utcMs);

// "2025-05-20 14:03" (local), "2025-05-20" and "2025-05".
std::string LocalMinuteText(const TimeZone& zone, std::int64_t utcMs);
std::string LocalDateText(const TimeZone& zone, std::int64_t utcMs);
std::string LocalMonthText(const TimeZone& zone, std::int64_t utcMs);
// ISO 8601 in UTC with milliseconds: "2025-05-20T12:03:04.005Z".
std::string UtcIsoText(std::int64_t utcMs);
// "1 h 02 min", "3 min 05 s", "12 s".
std::string DurationText(std::int64_t ms);

}  // namespace tessarin
