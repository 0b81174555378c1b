#include "record/local_time.h"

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

std::int64_t FromLocal(const TimeZone& zone, const CivilTime& local) {
    const std::int64_t asUtc = MsFromCivil(local);
    // Two rounds settle the offset that holds at the moment found, also across a change.
    std::int64_t guess = asUtc - zone.OffsetMs(asUtc);
    guess = asUtc - zone.OffsetMs(guess);
    return guess;
}

std::int64_t LocalHourStart(const TimeZone& zone, std::int64_t utcMs) {
    const std::int64_t offset = zone.OffsetMs(utcMs);
    return FloorDiv(utcMs + offset, kHourMs) * kHourMs - offset;
}

std::int64_t LocalDayStart(const TimeZone& zone, std::int64_t utcMs) {
    CivilTime c = ToLocal(zone, utcMs);
    c.hour = c.minute = c.second = c.millisecond = 0;
    return FromLocal(zone, c);
}

std::int64_t LocalMonthStart(const TimeZone& zone, std::int64_t utcMs) {
    CivilTime c = ToLocal(zone, utcMs);
    c.day = 1;
    c.hour = c.minute = c.second = c.millisecond = 0;
    return FromLocal(zone, c);
}

std::int64_t NextLocalDay(const TimeZone& zone, std::int64_t utcMs) {
    CivilTime c = CivilFromMs(MsFromCivil(ToLocal(zone, utcMs)) + kDayMs);
    c.hour = c.minute = c.second = c.millisecond = 0;
    return FromLocal(zone, c);
}

std::int64_t NextLocalMonth(const TimeZone& zone, std::int64_t utcMs) {
    CivilTime c = ToLocal(zone, utcMs);
    c.month += 1;
    if (c.month > 12) {
        c.month = 1;
        c.year += 1;
    }
    c.day = 1;
    c.hour = c.minute = c.second = c.millisecond = 0;
    return FromLocal(zone, c);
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
