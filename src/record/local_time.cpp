#include "record/local_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tessarin {

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::string Format(const char* format, int a, int b, int c = 0, int d = 0, int e = 0) {
    char text[48];
    std::snprintf(text, sizeof text, format, a, b, c, d, e);
    return text;
}

}  // namespace

std::int64_t SystemTimeZone::OffsetMs(std::int64_t utcMs) const {
    // The C library's local time of that moment, read back as if it were UTC: the difference
    // is the offset. One thread, so localtime's static buffer is ours.
    const std::time_t seconds = static_cast<std::time_t>(FloorDiv(utcMs, 1000));
    const std::tm* local = std::localtime(&seconds);
    if (local == nullptr) return 0;
    const std::int64_t asUtc = DaysFromCivil(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday) * 86400 +
                               local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
    return (asUtc - static_cast<std::int64_t>(seconds)) * 1000;
}

// After Howard Hinnant's public-domain date algorithms.
std::int64_t DaysFromCivil(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilTime CivilFromMs(std::int64_t ms) {
    const std::int64_t days = FloorDiv(ms, kDayMs);
    std::int64_t rest = ms - days * kDayMs;
    const std::int64_t z = days + 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilTime civil;
    civil.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    civil.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    civil.year = static_cast<int>(yoe + era * 400 + (civil.month <= 2 ? 1 : 0));
    civil.hour = static_cast<int>(rest / kHourMs);
    rest %= kHourMs;
    civil.minute = static_cast<int>(rest / kMinuteMs);
    rest %= kMinuteMs;
    civil.second = static_cast<int>(rest / 1000);
    civil.millisecond = static_cast<int>(rest % 1000);
    return civil;
}

std::int64_t MsFromCivil(const CivilTime& c) {
    return DaysFromCivil(c.year, c.month, c.day) * kDayMs + c.hour * kHourMs + c.minute * kMinuteMs +
           c.second * 1000 + c.millisecond;
}

CivilTime ToLocal(const TimeZone& zone, std::int64_t utcMs) { return CivilFromMs(utcMs + zone.OffsetMs(utcMs)); }

namespace {

// No zone is, or was, further than this from UTC (the widest were local mean times near 16 h):
// the moments that can show a local time lie within this of it.
constexpr std::int64_t kReachMs = 26 * kHourMs;

std::int64_t LocalMs(const TimeZone& zone, std::int64_t utcMs) { return utcMs + zone.OffsetMs(utcMs); }

// The first moment in [from, until] whose local time is at or past `wanted`, where the local
// time at `from` is before it and at `until` is not: where the local time does not go back in
// between, that is the one moment that shows it, or the end of the skip that jumps over it.
std::int64_t FirstReaching(const TimeZone& zone, std::int64_t wanted, std::int64_t from, std::int64_t until) {
    while (until - from > 1) {
        const std::int64_t middle = from + (until - from) / 2;
        if (LocalMs(zone, middle) < wanted) from = middle;
        else until = middle;
    }
    return until;
}

// The first moment in (from, until] whose offset is not the one at `from`, where the one at
// `until` is another: the clock change between them.
std::int64_t ChangeBetween(const TimeZone& zone, std::int64_t from, std::int64_t until) {
    const std::int64_t offset = zone.OffsetMs(from);
    while (until - from > 1) {
        const std::int64_t middle = from + (until - from) / 2;
        if (zone.OffsetMs(middle) == offset) from = middle;
        else until = middle;
    }
    return until;
}

CivilTime Midnight(int year, int month, int day) {
    CivilTime c;
    c.year = year;
    c.month = month;
    c.day = day;
    return c;
}

// The start of the local day or month `next` that comes after `utcMs`: its midnight, or where
// the clock went back over it since (a midnight shown before `utcMs` as well), the first time
// it is reached after `utcMs`.
std::int64_t StartAfter(const TimeZone& zone, const CivilTime& next, std::int64_t utcMs) {
    const std::int64_t start = FromLocal(zone, next);
    if (start > utcMs) return start;
    const std::int64_t wanted = MsFromCivil(next);
    std::int64_t until = utcMs + kReachMs;
    while (LocalMs(zone, until) < wanted) until += kReachMs;
    return FirstReaching(zone, wanted, utcMs, until);
}

// The start of the local day or month `local` whose time `utcMs` shows: never after it.
std::int64_t StartUpTo(const TimeZone& zone, const CivilTime& local, std::int64_t utcMs) {
    const std::int64_t start = FromLocal(zone, local);
    if (start <= utcMs) return start;
    const std::int64_t wanted = MsFromCivil(local);
    std::int64_t from = utcMs - kReachMs;
    while (LocalMs(zone, from) >= wanted) from -= kReachMs;
    return FirstReaching(zone, wanted, from, utcMs);
}

}  // namespace

std::int64_t FromLocal(const TimeZone& zone, const CivilTime& local) {
    const std::int64_t wanted = MsFromCivil(local);
    // Every offset that holds somewhere near: each gives the moment that would show the time,
    // which does show it if that offset holds there. The earliest of those that do.
    std::int64_t tried[5];
    int count = 0;
    bool found = false;
    std::int64_t earliest = 0;
    for (int k = -2; k <= 2; ++k) {
        const std::int64_t offset = zone.OffsetMs(wanted + k * (kReachMs / 2));
        if (std::find(tried, tried + count, offset) != tried + count) continue;
        tried[count++] = offset;
        const std::int64_t t = wanted - offset;
        if (zone.OffsetMs(t) == offset && (!found || t < earliest)) {
            earliest = t;
            found = true;
        }
    }
    if (found) return earliest;
    // No moment shows it: the clock skipped it. The first moment after the skip.
    return FirstReaching(zone, wanted, wanted - kReachMs, wanted + kReachMs);
}

std::int64_t LocalHourStart(const TimeZone& zone, std::int64_t utcMs) {
    const std::int64_t offset = zone.OffsetMs(utcMs);
    const std::int64_t start = utcMs - (utcMs + offset - FloorDiv(utcMs + offset, kHourMs) * kHourMs);
    // A change in between (a half-hour change, or one off the hour) began this hour.
    if (zone.OffsetMs(start) != offset) return ChangeBetween(zone, start, utcMs);
    return start;
}

std::int64_t NextLocalHour(const TimeZone& zone, std::int64_t utcMs) {
    const std::int64_t offset = zone.OffsetMs(utcMs);
    const std::int64_t next = utcMs - (utcMs + offset - FloorDiv(utcMs + offset, kHourMs) * kHourMs) + kHourMs;
    // A change before the next round hour ends this one.
    if (zone.OffsetMs(next) != offset) return ChangeBetween(zone, utcMs, next);
    return next;
}

std::int64_t LocalDayStart(const TimeZone& zone, std::int64_t utcMs) {
    const CivilTime c = ToLocal(zone, utcMs);
    return StartUpTo(zone, Midnight(c.year, c.month, c.day), utcMs);
}

std::int64_t LocalMonthStart(const TimeZone& zone, std::int64_t utcMs) {
    const CivilTime c = ToLocal(zone, utcMs);
    return StartUpTo(zone, Midnight(c.year, c.month, 1), utcMs);
}

std::int64_t NextLocalDay(const TimeZone& zone, std::int64_t utcMs) {
    const CivilTime c = CivilFromMs(MsFromCivil(ToLocal(zone, utcMs)) + kDayMs);
    return StartAfter(zone, Midnight(c.year, c.month, c.day), utcMs);
}

std::int64_t NextLocalMonth(const TimeZone& zone, std::int64_t utcMs) {
    const CivilTime c = ToLocal(zone, utcMs);
    return StartAfter(zone, c.month == 12 ? Midnight(c.year + 1, 1, 1) : Midnight(c.year, c.month + 1, 1), utcMs);
}

std::string LocalMinuteText(const TimeZone& zone, std::int64_t utcMs) {
    const CivilTime c = ToLocal(zone, utcMs);
    return Format("%04d-%02d-%02d %02d:%02d", c.year, c.month, c.day, c.hour, c.minute);
}

std::string LocalDateText(const TimeZone& zone, std::int64_t utcMs) {
    const CivilTime c = ToLocal(zone, utcMs);
    return Format("%04d-%02d-%02d", c.year, c.month, c.day);
}

std::string LocalMonthText(const TimeZone& zone, std::int64_t utcMs) {
    const CivilTime c = ToLocal(zone, utcMs);
    return Format("%04d-%02d", c.year, c.month);
}

std::string UtcIsoText(std::int64_t utcMs) {
    const CivilTime c = CivilFromMs(utcMs);
    return Format("%04d-%02d-%02dT", c.year, c.month, c.day) +
           Format("%02d:%02d:%02d.%03dZ", c.hour, c.minute, c.second, c.millisecond);
}

std::string DurationText(std::int64_t ms) {
    const std::int64_t seconds = (ms < 0 ? 0 : ms) / 1000;
    const int h = static_cast<int>(seconds / 3600);
    const int m = static_cast<int>(seconds / 60 % 60);
    const int s = static_cast<int>(seconds % 60);
    if (h > 0) return Format("%d h %02d min", h, m);
    if (m > 0) return Format("%d min %02d s", m, s);
    return Format("%d s", s, 0);
}

}  // namespace tessarin
