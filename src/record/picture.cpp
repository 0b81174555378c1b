#include "record/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "base/windows_1252.h"
#include "record/summary.h"

namespace tessarin {

namespace {

constexpr double kWidth = 1200;
constexpr double kLeft = 70, kRight = 20;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kBandHeight = 28;
constexpr double kRttHeight = 90, kRttGap = 22;
constexpr double kBytesHeight = 110;

constexpr std::int64_t kMostCount = std::numeric_limits<std::int64_t>::max();

// Two counts of the file added: the largest count where the sum would not fit.
std::int64_t Plus(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kMostCount : sum;
}

bool NoneNegative(std::initializer_list<std::optional<std::int64_t>> values) {
    for (const auto& value : values) {
        if (value && *value < 0) return false;
    }
    return true;
}

std::string Num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : Windows1252ToUtf8(std::string_view(text))) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control characters are left out (XML has no place for most, and DEL would
                // reach a terminal that shows the file).
                if ((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || c == '\t') out += c;
        }
    }
    return out;
}

// The bucket a time falls into, for `count` buckets over the range.
std::int64_t Bucket(std::int64_t since, std::int64_t length, std::int64_t t) {
    return since + (t - since) / length * length;
}

std::int64_t BucketLength(std::int64_t range, std::int64_t wanted, std::int64_t least) {
    const std::int64_t length = (range + wanted - 1) / wanted;
    return std::max(least, (length + least - 1) / least * least);
}

// Latency graphers' loss colours: none, a little, some, much, nearly all.
const char* LossColour(double lossFraction) {
    if (lossFraction <= 0) return "#1a7f37";
    if (lossFraction < 0.05) return "#1f6feb";
    if (lossFraction < 0.20) return "#8250df";
    if (lossFraction < 0.50) return "#d4740a";
    return "#cf222e";
}

std::string BandColour(const PictureData::Band& band) {
    const double f = static_cast<double>(band.connectedMs) / static_cast<double>(band.coveredMs);
    if (f >= 0.999) return "#2da44e";
    if (f <= 0.001) return "#cf222e";
    // Between: the red and the green mixed by the connected share.
    const int r = static_cast<int>(0xcf + (0x2d - 0xcf) * f), g = static_cast<int>(0x22 + (0xa4 - 0x22) * f),
              b = static_cast<int>(0x2e + (0x4e - 0x2e) * f);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
}

double NiceCeiling(double value) {
    if (value <= 0) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (value <= step * power) return step * power;
    }
    return 10 * power;
}

struct Tick {
    std::int64_t t;
    std::string label;
};

// Local-time ticks: the finest of hours, days or months that gives at most a dozen.
std::vector<Tick> AxisTicks(const TimeZone& zone, std::int64_t since, std::int64_t until) {
    const std::int64_t range = until - since;
    std::vector<Tick> ticks;
    // A range of minutes (a short run, the window's last hour) gets minute ticks, counted from
    // each local hour's start so that they fall on round local minutes in every zone.
    for (const int minutes : {1, 2, 5, 10, 15, 30}) {
        const std::int64_t step = minutes * kMinuteMs;
        if (range / step > 12) continue;
        for (std::int64_t hour = LocalHourStart(zone, since); hour <= until; hour = NextLocalHour(zone, hour)) {
            const std::int64_t next = NextLocalHour(zone, hour);
            for (std::int64_t t = hour; t < next && t <= until; t += step) {
                if (t < since) continue;
                const CivilTime local = ToLocal(zone, t);
                char text[16];
                std::snprintf(text, sizeof text, "%02d:%02d", local.hour, local.minute);
                ticks.push_back({t, text});
            }
        }
        return ticks;
    }
    for (const int hours : {1, 2, 3, 6, 12}) {
        if (range / (hours * kHourMs) > 12) continue;
        for (std::int64_t t = LocalHourStart(zone, since); t <= until; t = NextLocalHour(zone, t)) {
            const CivilTime local = ToLocal(zone, t);
            if (t < since || local.hour % hours != 0) continue;
            char text[16];
            std::snprintf(text, sizeof text, "%02d:%02d", local.hour, local.minute);
            // A day's first hour shows its date, also where its midnight was skipped.
            ticks.push_back({t, t == LocalDayStart(zone, t) ? LocalDateText(zone, t) : text});
        }
        return ticks;
    }
    for (const int days : {1, 2, 7}) {
        if (range / (days * kDayMs) > 12) continue;
        for (std::int64_t t = LocalDayStart(zone, since); t <= until; t = NextLocalDay(zone, t)) {
            const CivilTime local = ToLocal(zone, t);
            const std::int64_t day = DaysFromCivil(local.year, local.month, local.day);
            // Weekly ticks on Mondays (1970-01-01 was a Thursday).
            if (t < since || (days == 2 && day % 2 != 0) || (days == 7 && (day + 3) % 7 != 0)) continue;
            ticks.push_back({t, LocalDateText(zone, t).substr(5)});
        }
        if (days != 1 || range <= 4 * kDayMs) {
            // With few days the year is worth showing once.
            if (!ticks.empty()) ticks.front().label = LocalDateText(zone, ticks.front().t);
        }
        return ticks;
    }
    for (const int months : {1, 2, 3, 6, 12}) {
        if (range / (months * 30 * kDayMs) > 12) continue;
        for (std::int64_t t = LocalMonthStart(zone, since); t <= until; t = NextLocalMonth(zone, t)) {
            const CivilTime local = ToLocal(zone, t);
            if (t < since || (local.month - 1) % months != 0) continue;
            ticks.push_back({t, LocalMonthText(zone, t)});
        }
        return ticks;
    }
    for (std::int64_t t = LocalMonthStart(zone, since); t <= until; t = NextLocalMonth(zone, t)) {
        const CivilTime local = ToLocal(zone, t);
        if (t >= since && local.month == 1) ticks.push_back({t, std::to_string(local.year)});
    }
    return ticks;
}

}  // namespace

PictureData ReadPicture(PictureRows& reader, std::int64_t since, std::int64_t until, std::int64_t now) {
    PictureData data;
    data.since = since;
    data.until = until;
    const std::int64_t range = std::max<std::int64_t>(until - since, kMinuteMs);
    const bool minutesKept = since >= now - kMinuteRetentionMs;

    // The band: minutes for a few days while they are kept, else hours, else days.
    Span bandSpan = Span::Day;
    if (range <= 3 * kDayMs && minutesKept) bandSpan = Span::Minute;
    else if (range <= 90 * kDayMs) bandSpan = Span::Hour;
    const std::int64_t spanMs = static_cast<std::int64_t>(bandSpan) * 1000;
    const std::int64_t bandLength = BucketLength(range, 600, spanMs);
    const std::vector<SampleRow> band = reader.Samples(bandSpan, since - spanMs + 1, until);
    std::map<std::int64_t, PictureData::Band> bands;
    for (const SampleRow& row : band) {
        if (!NoneNegative({row.coveredMs, row.connectedMs}) || row.connectedMs > row.coveredMs) {
            ++data.rowsLeftOut;
            continue;
        }
        PictureData::Band& slot = bands[Bucket(since, bandLength, std::max(row.t, since))];
        slot.coveredMs = Plus(slot.coveredMs, row.coveredMs);
        slot.connectedMs = Plus(slot.connectedMs, row.connectedMs);
    }
    for (auto& [start, slot] : bands) {
        slot.start = start;
        slot.end = std::min(start + bandLength, until);
        if (slot.coveredMs > 0) data.band.push_back(slot);
    }

    // The round trips: bursts for up to a week (each burst's own minimum, median and maximum),
    // else the roll-ups, which keep the same three.
    const std::int64_t rttLength = BucketLength(range, 160, kMinuteMs);
    std::map<std::string, std::map<std::int64_t, std::vector<std::int64_t>>> medians;
    std::map<std::string, std::map<std::int64_t, PictureData::Rtt>> rtt;
    const auto add = [&](const std::string& target, std::int64_t t, std::int64_t sent, std::int64_t lost,
                         std::optional<std::int64_t> min, std::optional<std::int64_t> median,
                         std::optional<std::int64_t> max) {
        if (!NoneNegative({sent, lost, min, median, max}) || lost > sent) {
            ++data.rowsLeftOut;
            return;
        }
        const std::int64_t start = Bucket(since, rttLength, std::max(t, since));
        PictureData::Rtt& slot = rtt[target][start];
        slot.start = start;
        slot.end = std::min(start + rttLength, until);
        slot.sent = Plus(slot.sent, sent);
        slot.lost = Plus(slot.lost, lost);
        if (min && (!slot.min || *min < *slot.min)) slot.min = min;
        if (max && (!slot.max || *max > *slot.max)) slot.max = max;
        if (median) medians[target][start].push_back(*median);
    };
    if (range <= 7 * kDayMs) {
        for (const BurstRow& burst : reader.Bursts(since, until)) {
            // Counted in 64 bits: the file may hold any two numbers.
            const std::int64_t sent = burst.sent, answered = burst.answered;
            add(burst.target, burst.t, sent, answered < 0 ? -1 : sent - answered, burst.rttMin, burst.rttMedian,
                burst.rttMax);
        }
    } else {
        const Span span = range <= 90 * kDayMs ? Span::Hour : Span::Day;
        for (const SampleRow& row : reader.Samples(span, since, until)) {
            for (const auto& [target, pings] : row.pings) {
                add(target, row.t, pings.tally.sent, pings.tally.lost, pings.tally.rttMin, pings.rttMedian,
                    pings.tally.rttMax);
            }
        }
    }
    for (auto& [target, slots] : rtt) {
        for (auto& [start, slot] : slots) {
            std::vector<std::int64_t>& values = medians[target][start];
            if (!values.empty()) {
                std::sort(values.begin(), values.end());
                slot.median = values[(values.size() - 1) / 2];
            }
            data.rtt[target].push_back(slot);
        }
    }

    // The bytes: per hour for up to two weeks, else per day.
    const Span barSpan = range <= 14 * kDayMs ? Span::Hour : Span::Day;
    data.barSpanName = barSpan == Span::Hour ? "hour" : "day";
    const std::vector<SampleRow> bars = reader.Samples(barSpan, since - static_cast<std::int64_t>(barSpan) * 1000 + 1, until);
    for (const SampleRow& row : bars) {
        if (row.bytesIn == 0 && row.bytesOut == 0) continue;
        if (!NoneNegative({row.bytesIn, row.bytesOut})) {
            ++data.rowsLeftOut;
            continue;
        }
        const std::int64_t start = std::max(row.t, since);
        data.bytes.push_back({start, std::min(row.t + static_cast<std::int64_t>(barSpan) * 1000, until),
                              row.bytesIn, row.bytesOut});
    }
    for (const SampleRow& row : reader.Samples(Span::Hour, since - kHourMs + 1, until)) {
        if (!NoneNegative({row.outages, row.longestOutageMs})) {
            ++data.rowsLeftOut;
            continue;
        }
        data.outages = Plus(data.outages, row.outages);
        data.longestOutageMs = std::max(data.longestOutageMs, row.longestOutageMs);
    }
    return data;
}

std::string PictureSvg(const PictureData& data, const TimeZone& zone) {
    const std::int64_t range = std::max<std::int64_t>(data.until - data.since, 1);
    const auto x = [&](std::int64_t t) {
        return kLeft + kPlotWidth * static_cast<double>(std::clamp(t, data.since, data.until) - data.since) /
                           static_cast<double>(range);
    };
    const double bandTop = 70;
    const double rttTop = bandTop + kBandHeight + 34;
    const double bytesTop = rttTop + static_cast<double>(std::max<std::size_t>(data.rtt.size(), 1)) * (kRttHeight + kRttGap) + 8;
    const double axisY = bytesTop + kBytesHeight;
    const double legendTop = axisY + 34;
    const double height = legendTop + 50;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" +
                      Num(height) + "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(height) +
                      "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"12\">\n"
                      "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";

    // The title: the range, and what the band says in one line.
    std::int64_t covered = 0, connected = 0;
    for (const PictureData::Band& band : data.band) {
        covered = Plus(covered, band.coveredMs);
        connected = Plus(connected, band.connectedMs);
    }
    svg += "<text x=\"" + Num(kLeft) + "\" y=\"28\" font-size=\"18\" font-weight=\"bold\">Internet line from " +
           LocalMinuteText(zone, data.since) + " to " + LocalMinuteText(zone, data.until) + " (local time)</text>\n";
    std::string line = "No record in this range.";
    if (covered > 0) {
        line = "Connected " + std::string(Num(100.0 * static_cast<double>(connected) / static_cast<double>(covered))) +
               " % of the time watched; " + std::to_string(data.outages) +
               (data.outages == 1 ? " outage" : " outages");
        if (data.outages > 0) line += ", the longest " + DurationText(data.longestOutageMs);
    }
    if (data.rowsLeftOut > 0) {
        line += (covered > 0 ? "; " : " ") + std::to_string(data.rowsLeftOut) +
                (data.rowsLeftOut == 1 ? " row" : " rows") + " of the record make no sense and are left out";
    }
    svg += "<text x=\"" + Num(kLeft) + "\" y=\"50\" fill=\"#333\">" + Escape(line) + "</text>\n";

    // The band: grey where nothing was watched.
    svg += "<text x=\"" + Num(kLeft - 8) + "\" y=\"" + Num(bandTop + 18) + "\" text-anchor=\"end\">Line</text>\n";
    svg += "<rect class=\"not-watched\" x=\"" + Num(kLeft) + "\" y=\"" + Num(bandTop) + "\" width=\"" + Num(kPlotWidth) +
           "\" height=\"" + Num(kBandHeight) + "\" fill=\"#d0d7de\"/>\n<g class=\"band\">\n";
    // Neighbouring buckets of one colour are one rectangle (no seams between them); a bucket
    // with lost time is at least two pixels wide, so a short outage in a long range shows.
    for (std::size_t i = 0; i < data.band.size();) {
        const std::string colour = BandColour(data.band[i]);
        std::size_t j = i + 1;
        while (j < data.band.size() && data.band[j].start == data.band[j - 1].end && BandColour(data.band[j]) == colour) ++j;
        const double left = x(data.band[i].start);
        double width = x(data.band[j - 1].end) - left;
        if (data.band[i].connectedMs < data.band[i].coveredMs) width = std::max(width, 2.0);
        svg += "<rect x=\"" + Num(left) + "\" y=\"" + Num(bandTop) + "\" width=\"" + Num(std::max(width, 0.5)) +
               "\" height=\"" + Num(kBandHeight) + "\" fill=\"" + colour + "\"/>\n";
        i = j;
    }
    svg += "</g>\n";

    // The round trips, one panel per target.
    double top = rttTop;
    if (data.rtt.empty()) {
        svg += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(top + kRttHeight / 2) + "\" fill=\"#666\">No pings in this range.</text>\n";
    }
    for (const auto& [target, points] : data.rtt) {
        std::vector<std::int64_t> values;
        std::int64_t highest = 0;
        for (const PictureData::Rtt& point : points) {
            if (point.median) values.push_back(*point.median);
            if (point.max) highest = std::max(highest, *point.max);
        }
        std::sort(values.begin(), values.end());
        // A lone spike must not flatten the rest: the scale stops at three times the 95th
        // percentile of the medians; what is above is drawn against the top.
        double scaleTop = static_cast<double>(highest);
        if (!values.empty()) {
            const std::size_t p95 = std::min(values.size() - 1, values.size() * 95 / 100);
            scaleTop = std::min(scaleTop, 3.0 * static_cast<double>(values[p95]));
        }
        scaleTop = NiceCeiling(std::max(scaleTop, 1.0));
        const auto y = [&](std::int64_t ms) {
            return top + kRttHeight - kRttHeight * std::min(static_cast<double>(ms), scaleTop) / scaleTop;
        };
        svg += "<g class=\"rtt\" data-target=\"" + Escape(target) + "\">\n";
        svg += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(top) + "\" width=\"" + Num(kPlotWidth) + "\" height=\"" +
               Num(kRttHeight) + "\" fill=\"#f6f8fa\" stroke=\"#d0d7de\"/>\n";
        svg += "<text x=\"" + Num(kLeft + 4) + "\" y=\"" + Num(top - 5) + "\" font-weight=\"bold\">" + Escape(target) +
               "</text>\n";
        for (const double part : {0.0, 0.5, 1.0}) {
            char value[24];
            std::snprintf(value, sizeof value, "%g ms", scaleTop * part);
            svg += "<text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(top + kRttHeight - kRttHeight * part + 4) +
                   "\" text-anchor=\"end\" font-size=\"10\">" + value + "</text>\n";
        }
        std::string medianLine;
        for (const PictureData::Rtt& point : points) {
            const double left = x(point.start), right = std::max(x(point.end), left + 1);
            if (point.min && point.max) {
                svg += "<rect class=\"spread\" x=\"" + Num(left) + "\" y=\"" + Num(y(*point.max)) + "\" width=\"" +
                       Num(right - left) + "\" height=\"" + Num(std::max(y(*point.min) - y(*point.max), 0.5)) +
                       "\" fill=\"#9ec5fe\" fill-opacity=\"0.6\"/>\n";
            }
            const double loss = point.sent > 0 ? static_cast<double>(point.lost) / static_cast<double>(point.sent) : 0;
            if (point.median) {
                medianLine += (medianLine.empty() ? "" : " ") + Num((left + right) / 2) + "," + Num(y(*point.median));
                svg += "<line class=\"median\" x1=\"" + Num(left) + "\" y1=\"" + Num(y(*point.median)) + "\" x2=\"" +
                       Num(right) + "\" y2=\"" + Num(y(*point.median)) + "\" stroke=\"" + LossColour(loss) +
                       "\" stroke-width=\"3\"/>\n";
            }
            if (point.lost > 0) {
                // Loss also as a mark along the bottom, so all-lost buckets (no median) show.
                svg += "<rect class=\"loss\" x=\"" + Num(left) + "\" y=\"" + Num(top + kRttHeight - 5) + "\" width=\"" +
                       Num(right - left) + "\" height=\"5\" fill=\"" + LossColour(loss) + "\"/>\n";
            }
        }
        if (!medianLine.empty()) {
            svg += "<polyline points=\"" + medianLine + "\" fill=\"none\" stroke=\"#444\" stroke-width=\"0.8\"/>\n";
        }
        svg += "</g>\n";
        top += kRttHeight + kRttGap;
    }

    // The bytes: in and out side by side in each bar's slot.
    std::int64_t most = 1;
    for (const PictureData::Bar& bar : data.bytes) most = std::max({most, bar.in, bar.out});
    const double scale = NiceCeiling(static_cast<double>(most));
    svg += "<text x=\"" + Num(kLeft + 4) + "\" y=\"" + Num(bytesTop - 5) + "\" font-weight=\"bold\">Bytes per " +
           data.barSpanName + "</text>\n";
    svg += "<text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(bytesTop + 10) + "\" text-anchor=\"end\" font-size=\"10\">" +
           ByteCountText(static_cast<std::int64_t>(std::min(scale, 9e18))) + "</text>\n";
    svg += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(bytesTop) + "\" width=\"" + Num(kPlotWidth) + "\" height=\"" +
           Num(kBytesHeight) + "\" fill=\"none\" stroke=\"#d0d7de\"/>\n<g class=\"bytes\">\n";
    for (const PictureData::Bar& bar : data.bytes) {
        const double left = x(bar.start), width = std::max((x(bar.end) - left) / 2 - 0.3, 0.4);
        const double in = kBytesHeight * static_cast<double>(bar.in) / scale;
        const double out = kBytesHeight * static_cast<double>(bar.out) / scale;
        svg += "<rect x=\"" + Num(left) + "\" y=\"" + Num(bytesTop + kBytesHeight - in) + "\" width=\"" + Num(width) +
               "\" height=\"" + Num(in) + "\" fill=\"#0969da\"/>\n";
        svg += "<rect x=\"" + Num(left + width) + "\" y=\"" + Num(bytesTop + kBytesHeight - out) + "\" width=\"" +
               Num(width) + "\" height=\"" + Num(out) + "\" fill=\"#e16f24\"/>\n";
    }
    svg += "</g>\n";

    // The axis, in local time, with faint lines through the panels.
    svg += "<g class=\"axis\">\n";
    for (const Tick& tick : AxisTicks(zone, data.since, data.until)) {
        const double at = x(tick.t);
        svg += "<line x1=\"" + Num(at) + "\" y1=\"" + Num(bandTop) + "\" x2=\"" + Num(at) + "\" y2=\"" + Num(axisY + 4) +
               "\" stroke=\"#8c959f\" stroke-width=\"0.5\" stroke-dasharray=\"2,3\"/>\n";
        svg += "<text x=\"" + Num(at) + "\" y=\"" + Num(axisY + 18) + "\" text-anchor=\"middle\" font-size=\"11\">" +
               Escape(tick.label) + "</text>\n";
    }
    svg += "</g>\n";

    // The legend.
    struct Key {
        const char* colour;
        const char* text;
    };
    const Key keys[] = {{"#2da44e", "connected"}, {"#cf222e", "no connection"}, {"#d0d7de", "not watched"},
                        {"#9ec5fe", "round trip min to max"}, {"#1a7f37", "median, no loss"},
                        {"#1f6feb", "loss under 5 %"}, {"#8250df", "under 20 %"}, {"#d4740a", "under 50 %"},
                        {"#cf222e", "50 % or more"}, {"#0969da", "bytes in"}, {"#e16f24", "bytes out"}};
    double keyX = kLeft;
    double keyY = legendTop;
    svg += "<g class=\"legend\">\n";
    for (const Key& key : keys) {
        const double width = 22 + 7.0 * static_cast<double>(std::string(key.text).size());
        if (keyX + width > kWidth - kRight) {
            keyX = kLeft;
            keyY += 20;
        }
        svg += "<rect x=\"" + Num(keyX) + "\" y=\"" + Num(keyY - 10) + "\" width=\"14\" height=\"12\" fill=\"" +
               key.colour + "\"/>\n<text x=\"" + Num(keyX + 18) + "\" y=\"" + Num(keyY) + "\">" + key.text + "</text>\n";
        keyX += width + 12;
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace tessarin
