#pragma once
// A local calendar date and a local time of day, as the current-date and current-time calls
// give them. The zero value of each is the toolkit's day zero, 30 December 1899, at midnight:
// what the system shows for a moment that was never taken.

namespace tessarin {

struct DateValue {
    int year = 1899;
    int month = 12;
    int day = 30;
    friend bool operator==(const DateValue&, const DateValue&) = default;
};

struct TimeValue {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    friend bool operator==(const TimeValue&, const TimeValue&) = default;
};

}  // namespace tessarin
