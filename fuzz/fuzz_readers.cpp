// The history's readers on whatever rows a file may hold: samples, events and bursts with any
// counts (negative ones, both ends of 64 bits) and any bytes in their names, summarised per
// hour, day or month over a range and written as text, CSV, JSON and the SVG picture. Besides
// what the sanitizers catch (a signed overflow above all), a finding is: a control byte of the
// file reaching any of the four (or the UTF-8 form of a C1 control), a CSV cell that a
// spreadsheet would run as a formula, a share above 100 % or below 0 in any format, JSON that
// does not parse, and an SVG that is not well-formed or has a coordinate or size that is no
// finite number (a size below 0).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "record/history_rows.h"
#include "record/picture.h"
#include "record/summary.h"

namespace {

using namespace tessarin;
using fuzz::Quoted;

constexpr std::int64_t kBase = 1740960000000;  // 2025-03-03 00:00 UTC
constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

std::int64_t Count(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: return 0;
        case 1: return in.ConsumeIntegralInRange<std::int64_t>(0, 4000);
        case 2: return in.ConsumeIntegralInRange<std::int64_t>(0, 4'000'000'000);
        case 3: return -in.ConsumeIntegralInRange<std::int64_t>(1, 100);
        case 4: return kMost - in.ConsumeIntegralInRange<std::int64_t>(0, 2);
        case 5: return std::numeric_limits<std::int64_t>::min();
        default: return in.ConsumeIntegral<std::int64_t>();
    }
}

std::optional<std::int64_t> MaybeCount(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return std::nullopt;
    return Count(in);
}

std::string Name(FuzzedDataProvider& in) {
    static const char* const kNames[] = {"192.0.2.1", "ping.example", "=1+2", "-3", "@x", "\x1b[2J", "a\xC2\x9B" "b",
                                         "\xE2\x82\xAC", "a,\"b\"", "<&>"};
    if (in.ConsumeBool()) return kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    return in.ConsumeRandomLengthString(12);
}

std::string Kind(FuzzedDataProvider& in) {
    static const char* const kKinds[] = {event_kind::kProgramStarted,   event_kind::kProgramEnded,
                                         event_kind::kConnectionFound,  event_kind::kConnectionLost,
                                         event_kind::kConnectionRenewed, event_kind::kDialBegun,
                                         event_kind::kDialEnded,        event_kind::kAddressChanged,
                                         event_kind::kUploadBegun,      event_kind::kUploadEnded};
    if (in.ConsumeIntegralInRange<int>(0, 9) == 0) return in.ConsumeRandomLengthString(8);
    return kKinds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKinds) - 1)];
}

// Rows sorted by time, as the file's queries give them.
template <typename Row>
void SortByTime(std::vector<Row>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.t < b.t; });
}

struct GivenRows : PictureRows {
    std::vector<SampleRow> Samples(Span, std::int64_t from, std::int64_t until) override {
        std::vector<SampleRow> rows;
        for (const SampleRow& row : samples) {
            if (row.t >= from && row.t < until) rows.push_back(row);
        }
        return rows;
    }
    std::vector<BurstRow> Bursts(std::int64_t from, std::int64_t until) override {
        std::vector<BurstRow> rows;
        for (const BurstRow& row : bursts) {
            if (row.t >= from && row.t < until) rows.push_back(row);
        }
        return rows;
    }
    std::vector<SampleRow> samples;
    std::vector<BurstRow> bursts;
};

// No control byte but line feeds, and no C1 control in its UTF-8 form.
bool Plain(const std::string& text, bool tabs) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n' && !(tabs && c == '\t')) || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return false;
        }
    }
    return true;
}

// Every "12.3 %" of the text's table of steps (from its heading to the blank line after it:
// the file's names stand in the heading only) within 0 to 100.
bool SharesCanBe(const std::string& all) {
    const std::size_t heading = all.find("\nStart ");
    if (heading == std::string::npos) return true;
    const std::size_t first = all.find('\n', heading + 1);
    const std::string text = all.substr(first, all.find("\n\n", first) - first);
    for (std::size_t at = text.find(" %"); at != std::string::npos; at = text.find(" %", at + 1)) {
        std::size_t start = at;
        while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.' ||
                             text[start - 1] == '-')) {
            --start;
        }
        if (start == at) continue;
        const double share = std::strtod(text.substr(start, at - start).c_str(), nullptr);
        if (share < 0 || share > 100) return false;
    }
    return true;
}

bool IsNumber(const std::string& cell) {
    std::size_t i = cell[0] == '-' ? 1 : 0;
    if (i == cell.size()) return false;
    for (; i < cell.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(cell[i])) && cell[i] != '.') return false;
    }
    return true;
}

// CSV as RFC 4180 reads it: a cell that begins as a formula (a number of ours aside) or a
// share column beyond what it can be is a finding.
bool CsvSafe(const std::string& csv, std::string& why) {
    std::vector<std::string> header, row;
    std::string cell;
    bool inQuotes = false;
    const auto endCell = [&] {
        if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '@' || (cell[0] == '-' && !IsNumber(cell)))) {
            why = "formula " + Quoted(cell);
            return false;
        }
        row.push_back(cell);
        cell.clear();
        return true;
    };
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                cell += c;
            }
        } else if (c == '"' && cell.empty()) {
            inQuotes = true;
        } else if (c == ',') {
            if (!endCell()) return false;
        } else if (c == '\n') {
            if (!endCell()) return false;
            if (row.size() == 1 && row[0].empty()) {
                header.clear();
            } else if (header.empty()) {
                header = row;
            } else {
                for (std::size_t k = 0; k < row.size() && k < header.size(); ++k) {
                    const bool share = header[k].size() >= 8 && header[k].compare(header[k].size() - 8, 8, "_percent") == 0;
                    if (!share || row[k].empty() || row[k] == "invalid") continue;
                    const double value = std::strtod(row[k].c_str(), nullptr);
                    if (value < 0 || value > 100) {
                        why = "share " + Quoted(row[k]) + " under " + Quoted(header[k]);
                        return false;
                    }
                }
            }
            row.clear();
        } else {
            cell += c;
        }
    }
    if (inQuotes) why = "an open quote";
    return !inQuotes;
}

// A small JSON reader: whether the text is one value and nothing else; every number after a
// key ending in "_percent" within 0 to 100.
struct Json {
    const std::string& s;
    std::size_t at = 0;
    std::string lastKey;
    bool sharesCanBe = true;

    void Blank() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) ++at;
    }
    bool String(std::string* out) {
        if (at >= s.size() || s[at] != '"') return false;
        ++at;
        while (at < s.size() && s[at] != '"') {
            const auto c = static_cast<unsigned char>(s[at]);
            if (c < 0x20) return false;
            if (c == '\\') {
                ++at;
                if (at >= s.size()) return false;
                if (s[at] == 'u') {
                    for (int k = 1; k <= 4; ++k) {
                        if (at + k >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[at + k]))) return false;
                    }
                    at += 4;
                } else if (std::string("\"\\/bfnrt").find(s[at]) == std::string::npos) {
                    return false;
                }
            } else if (out != nullptr) {
                *out += s[at];
            }
            ++at;
        }
        if (at >= s.size()) return false;
        ++at;
        return true;
    }
    bool Value(int depth) {
        if (depth > 16) return false;
        Blank();
        if (at >= s.size()) return false;
        const char c = s[at];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at;
            Blank();
            if (at < s.size() && s[at] == close) {
                ++at;
                return true;
            }
            while (true) {
                Blank();
                if (close == '}') {
                    std::string key;
                    if (!String(&key)) return false;
                    lastKey = key;
                    Blank();
                    if (at >= s.size() || s[at] != ':') return false;
                    ++at;
                }
                if (!Value(depth + 1)) return false;
                Blank();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == close) {
                    ++at;
                    return true;
                }
                return false;
            }
        }
        if (c == '"') return String(nullptr);
        for (const char* word : {"true", "false", "null"}) {
            if (s.compare(at, std::char_traits<char>::length(word), word) == 0) {
                at += std::char_traits<char>::length(word);
                return true;
            }
        }
        const char* begin = s.c_str() + at;
        char* end = nullptr;
        const double number = std::strtod(begin, &end);
        if (end == begin || !std::isfinite(number)) return false;
        at += static_cast<std::size_t>(end - begin);
        if (lastKey.size() >= 8 && lastKey.compare(lastKey.size() - 8, 8, "_percent") == 0 && (number < 0 || number > 100)) {
            sharesCanBe = false;
        }
        return true;
    }
    bool Whole() {
        if (!Value(0)) return false;
        Blank();
        return at == s.size();
    }
};

// Tags closed in order, attributes quoted; the coordinates and sizes finite numbers, sizes
// not below 0.
bool SvgWellFormed(const std::string& svg, std::string& why) {
    std::vector<std::string> open;
    std::size_t at = svg.find("<svg");
    if (at == std::string::npos) {
        why = "no <svg";
        return false;
    }
    while (at < svg.size()) {
        const std::size_t lt = svg.find('<', at);
        if (lt == std::string::npos) break;
        const std::size_t gt = svg.find('>', lt);
        if (gt == std::string::npos) {
            why = "an open tag";
            return false;
        }
        const std::string tag = svg.substr(lt + 1, gt - lt - 1);
        if (std::count(tag.begin(), tag.end(), '"') % 2 != 0) {
            why = "odd quotes in " + Quoted(tag);
            return false;
        }
        if (!tag.empty() && tag[0] == '/') {
            if (open.empty() || open.back() != tag.substr(1)) {
                why = "</" + tag.substr(1) + "> closes " + (open.empty() ? std::string("nothing") : open.back());
                return false;
            }
            open.pop_back();
        } else if (!tag.empty() && tag.back() != '/') {
            open.push_back(tag.substr(0, tag.find(' ')));
        }
        // The attributes one by one: name="value".
        std::size_t a = tag.find(' ');
        while (a != std::string::npos && a < tag.size()) {
            while (a < tag.size() && (tag[a] == ' ' || tag[a] == '/' || tag[a] == '?')) ++a;
            if (a >= tag.size()) break;
            const std::size_t equals = tag.find("=\"", a);
            const std::size_t close = equals == std::string::npos ? equals : tag.find('"', equals + 2);
            if (close == std::string::npos) {
                why = "an attribute without a quoted value in " + Quoted(tag);
                return false;
            }
            const std::string name = tag.substr(a, equals - a), value = tag.substr(equals + 2, close - equals - 2);
            a = close + 1;
            static const std::vector<std::string> kNumbers = {"x", "y", "x1", "y1", "x2", "y2", "width", "height"};
            if (std::find(kNumbers.begin(), kNumbers.end(), name) == kNumbers.end() || value == "100%") continue;
            char* stop = nullptr;
            const double number = std::strtod(value.c_str(), &stop);
            const bool size = name == "width" || name == "height";
            if (value.empty() || *stop != '\0' || !std::isfinite(number) || (size && number < 0)) {
                why = "bad " + name + " in " + Quoted(tag);
                return false;
            }
        }
        // Text between tags: no bare '<' (found as a tag above) and no bare '&'.
        const std::size_t next = svg.find('<', gt);
        const std::string between = svg.substr(gt + 1, next == std::string::npos ? std::string::npos : next - gt - 1);
        for (std::size_t amp = between.find('&'); amp != std::string::npos; amp = between.find('&', amp + 1)) {
            const std::size_t semi = between.find(';', amp);
            if (semi == std::string::npos || semi - amp > 6) {
                why = "a bare & in " + Quoted(between);
                return false;
            }
        }
        at = gt + 1;
    }
    if (!open.empty()) why = "<" + open.back() + "> left open";
    return open.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    static const std::int64_t kOffsets[] = {0, (5 * 60 + 45) * 60'000LL, -10 * 3'600'000LL, 14 * 3'600'000LL};
    const FixedTimeZone zone(kOffsets[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kOffsets) - 1)]);
    const auto step = static_cast<SummaryStep>(in.ConsumeIntegralInRange<int>(0, 2));
    const std::int64_t since = kBase + in.ConsumeIntegralInRange<std::int64_t>(-10 * kDayMs, 10 * kDayMs);
    // A week by the hour, four months by the day or month: every kind of axis, few rows.
    const std::int64_t until =
        since + in.ConsumeIntegralInRange<std::int64_t>(1, (step == SummaryStep::Hour ? 8 : 120) * kDayMs);

    GivenRows rows;
    const auto time = [&](std::int64_t before, std::int64_t after) {
        return in.ConsumeIntegralInRange<std::int64_t>(since - before, until + after);
    };
    for (int n = in.ConsumeIntegralInRange<int>(0, 48); n > 0; --n) {
        SampleRow row;
        row.t = time(2 * kDayMs, kDayMs);
        row.coveredMs = Count(in);
        row.connectedMs = in.ConsumeBool() ? row.coveredMs : Count(in);
        row.outages = Count(in);
        row.longestOutageMs = Count(in);
        row.redials = Count(in);
        row.bytesIn = Count(in);
        row.bytesOut = Count(in);
        for (int k = in.ConsumeIntegralInRange<int>(0, 3); k > 0; --k) {
            SampleRow::Pings& pings = row.pings[Name(in)];
            pings.tally.sent = Count(in);
            pings.tally.lost = Count(in);
            pings.tally.rttSum = Count(in);
            pings.tally.rttMin = MaybeCount(in);
            pings.tally.rttMax = MaybeCount(in);
            pings.rttMedian = MaybeCount(in);
        }
        rows.samples.push_back(std::move(row));
    }
    std::vector<EventRow> events;
    for (int n = in.ConsumeIntegralInRange<int>(0, 48); n > 0; --n) {
        EventRow event;
        event.t = time(32 * kDayMs, 0);
        event.kind = Kind(in);
        event.subject = Name(in);
        event.previous = Name(in);
        event.detail = in.ConsumeRandomLengthString(24);
        event.code = MaybeCount(in);
        event.durationMs = MaybeCount(in);
        events.push_back(std::move(event));
    }
    for (int n = in.ConsumeIntegralInRange<int>(0, 48); n > 0; --n) {
        BurstRow burst;
        burst.t = time(kDayMs, 0);
        burst.target = Name(in);
        burst.sent = in.ConsumeIntegral<int>();
        burst.answered = in.ConsumeBool() ? burst.sent : in.ConsumeIntegral<int>();
        burst.rttMin = MaybeCount(in);
        burst.rttMedian = MaybeCount(in);
        burst.rttMax = MaybeCount(in);
        rows.bursts.push_back(std::move(burst));
    }
    SortByTime(rows.samples);
    SortByTime(events);
    SortByTime(rows.bursts);

    std::vector<SampleRow> steps;
    for (const SampleRow& row : rows.samples) {
        if (row.t >= StepStart(zone, step, since) && row.t < until) steps.push_back(row);
    }
    const HistorySummary summary = Summarize(zone, since, until, step, steps, events);
    const std::string context = "range " + std::to_string(since) + " to " + std::to_string(until) + ", step " +
                                std::to_string(static_cast<int>(step));

    const std::string text = SummaryText(summary, zone);
    FUZZ_CHECK(Plain(text, false), context + "\ntext " + Quoted(text));
    FUZZ_CHECK(SharesCanBe(text), context + "\ntext " + Quoted(text));

    const std::string csv = SummaryCsv(summary, zone);
    FUZZ_CHECK(Plain(csv, false), context + "\ncsv " + Quoted(csv));
    std::string why;
    FUZZ_CHECK(CsvSafe(csv, why), context + "\n" + why + "\ncsv " + Quoted(csv));

    const std::string json = SummaryJson(summary, zone);
    Json reader{json};
    FUZZ_CHECK(reader.Whole(), context + "\njson " + Quoted(json) + "\nstopped at " + std::to_string(reader.at));
    FUZZ_CHECK(reader.sharesCanBe, context + "\njson " + Quoted(json));
    FUZZ_CHECK(Plain(json, false), context + "\njson " + Quoted(json));

    const PictureData picture = ReadPicture(rows, since, until, until + in.ConsumeIntegralInRange<std::int64_t>(0, 60 * kDayMs));
    const std::string svg = PictureSvg(picture, zone);
    FUZZ_CHECK(Plain(svg, true), context + "\nsvg " + Quoted(svg.substr(0, 2000)));
    FUZZ_CHECK(SvgWellFormed(svg, why), context + "\n" + why);
    return 0;
}
