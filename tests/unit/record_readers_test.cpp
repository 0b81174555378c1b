// The record's readers: the summary (its outages from the events, text, CSV, JSON) and the
// SVG picture, from a day the record wrote on the simulated clock.
#include <cctype>
#include <limits>
#include <map>
#include <sstream>

#include "record/picture.h"
#include "record/summary.h"
#include "record_fixture.h"

namespace tessarin::testing {
namespace {

// ---- small well-formedness checks of what the readers write -------------------------------

// XML: every tag closed in order, attributes quoted, no bare '<' or '&' in text or values.
bool WellFormedXml(const std::string& xml, std::string& why) {
    std::vector<std::string> open;
    std::size_t i = 0;
    const auto entityAt = [&](std::size_t at) {
        for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
            if (xml.compare(at, std::string(entity).size(), entity) == 0) return true;
        }
        return false;
    };
    while (i < xml.size()) {
        if (xml[i] == '&' && !entityAt(i)) return why = "bare & at " + std::to_string(i), false;
        if (xml[i] != '<') {
            ++i;
            continue;
        }
        if (xml.compare(i, 2, "<?") == 0) {
            i = xml.find("?>", i);
            if (i == std::string::npos) return why = "unended declaration", false;
            i += 2;
            continue;
        }
        const bool closing = xml[i + 1] == '/';
        std::size_t j = i + (closing ? 2 : 1);
        std::string name;
        while (j < xml.size() && (std::isalnum(static_cast<unsigned char>(xml[j])) || xml[j] == '-' || xml[j] == ':')) name += xml[j++];
        if (name.empty()) return why = "tag without a name at " + std::to_string(i), false;
        bool selfClosing = false;
        while (j < xml.size() && xml[j] != '>') {
            if (xml[j] == '/' && xml[j + 1] == '>') {
                selfClosing = true;
                ++j;
                break;
            }
            if (xml[j] == '=') {
                if (xml[j + 1] != '"') return why = "unquoted attribute at " + std::to_string(j), false;
                const std::size_t end = xml.find('"', j + 2);
                if (end == std::string::npos) return why = "unended attribute", false;
                for (std::size_t k = j + 2; k < end; ++k) {
                    if (xml[k] == '<' || (xml[k] == '&' && !entityAt(k))) return why = "bad attribute value", false;
                }
                j = end;
            }
            ++j;
        }
        if (j >= xml.size()) return why = "unended tag " + name, false;
        if (closing) {
            if (open.empty() || open.back() != name) return why = "</" + name + "> closes nothing open", false;
            open.pop_back();
        } else if (!selfClosing) {
            open.push_back(name);
        }
        i = j + 1;
    }
    if (!open.empty()) return why = "<" + open.back() + "> never closed", false;
    return true;
}

// JSON: one value, recursive descent.
class JsonCheck {
public:
    explicit JsonCheck(const std::string& text) : s_(text) {}
    bool Valid() {
        Space();
        if (!Value()) return false;
        Space();
        return i_ == s_.size();
    }

private:
    void Space() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    bool Literal(const char* word) {
        const std::string w = word;
        if (s_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        return true;
    }
    bool String() {
        if (s_[i_] != '"') return false;
        for (++i_; i_ < s_.size(); ++i_) {
            if (s_[i_] == '\\') ++i_;
            else if (s_[i_] == '"') return ++i_, true;
            else if (static_cast<unsigned char>(s_[i_]) < 0x20) return false;
        }
        return false;
    }
    bool Number() {
        const std::size_t start = i_;
        if (s_[i_] == '-') ++i_;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' || s_[i_] == 'e' ||
                                  s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-')) {
            ++i_;
        }
        return i_ > start && std::isdigit(static_cast<unsigned char>(s_[i_ - 1]));
    }
    bool Value() {
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{' || c == '[') {
            const char end = c == '{' ? '}' : ']';
            ++i_;
            Space();
            if (s_[i_] == end) return ++i_, true;
            for (;;) {
                Space();
                if (c == '{') {
                    if (!String()) return false;
                    Space();
                    if (s_[i_++] != ':') return false;
                    Space();
                }
                if (!Value()) return false;
                Space();
                if (s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return s_[i_] == end ? (++i_, true) : false;
            }
        }
        if (c == '"') return String();
        if (Literal("true") || Literal("false") || Literal("null")) return true;
        return Number();
    }
    const std::string& s_;
    std::size_t i_ = 0;
};

// ---- the outages, from the events ---------------------------------------------------------

EventRow At(std::int64_t minute, const char* kind) {
    EventRow row;
    row.t = kStart + minute * kMinuteMs;
    row.kind = kind;
    return row;
}

struct OutageCase {
    const char* name;
    std::vector<EventRow> events;
    std::vector<OutageSummary> outages;  // start and end in minutes after kStart
};

class OutagesTest : public ::testing::TestWithParam<OutageCase> {};

TEST_P(OutagesTest, AreTakenFromTheEvents) {
    FixedTimeZone utc(0);
    const HistorySummary summary =
        Summarize(utc, kStart, kStart + 120 * kMinuteMs, SummaryStep::Hour, {}, GetParam().events);
    ASSERT_EQ(summary.outages.size(), GetParam().outages.size());
    for (std::size_t i = 0; i < summary.outages.size(); ++i) {
        const OutageSummary& want = GetParam().outages[i];
        EXPECT_EQ(summary.outages[i].start, kStart + want.start * kMinuteMs);
        EXPECT_EQ(summary.outages[i].end, kStart + want.end * kMinuteMs);
        EXPECT_EQ(summary.outages[i].redials, want.redials);
        EXPECT_EQ(summary.outages[i].endedBy, want.endedBy);
    }
}

using namespace event_kind;
INSTANTIATE_TEST_SUITE_P(
    Summary, OutagesTest,
    ::testing::Values(
        OutageCase{"Reconnected",
                   {At(0, kProgramStarted), At(1, kConnectionFound), At(10, kConnectionLost), At(11, kDialBegun),
                    At(12, kDialBegun), At(14, kConnectionRenewed)},
                   {{10, 14, 2, "reconnected"}}},
        OutageCase{"ProgramEnded",
                   {At(0, kProgramStarted), At(1, kConnectionFound), At(10, kConnectionLost), At(30, kProgramEnded)},
                   {{10, 30, 0, "program ended"}}},
        OutageCase{"RecordEnded",
                   {At(0, kProgramStarted), At(1, kConnectionFound), At(10, kConnectionLost), At(11, kDialBegun),
                    At(40, kProgramStarted)},
                   {{10, 11, 1, "record ended"}}},
        OutageCase{"StillDown", {At(1, kConnectionFound), At(100, kConnectionLost)}, {{100, 120, 0, "still down"}}},
        OutageCase{"BeganBeforeTheRange",
                   {At(-90, kConnectionFound), At(-30, kConnectionLost), At(5, kConnectionFound)},
                   {{-30, 5, 0, "reconnected"}}},
        OutageCase{"NoConnectionYetIsNoOutage",
                   {At(0, kProgramStarted), At(2, kConnectionLost), At(5, kConnectionFound)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a day the record wrote ---------------------------------------------------------------

class RecordedDayTest : public RecordTest {
protected:
    // A day from 2025-03-03 00:00 UTC: connected, with an outage from 10:00 to 10:30 and two
    // redials, an address change and an upload the server refused at its end; a burst every
    // three minutes to two targets, one of which loses a ping in four.
    RecordedDayTest() {
        recorder->ProgramStarted();
        recorder->ConnectionFound();
        int ping = 0;
        for (int minute = 0; minute < 24 * 60; ++minute) {
            std::int64_t spent = 0;
            if (minute == 600) {
                recorder->ConnectionLost();
                recorder->DialBegun("Provider");
                recorder->DialEnded("Provider", 691);
            }
            if (minute == 620) recorder->DialBegun("Provider");
            if (minute == 630) {
                recorder->DialEnded("Provider", 0);
                recorder->ConnectionRenewed();
                recorder->AddressChanged("198.51.100.7", "198.51.100.9", "ppp0");
                recorder->UploadBegun("192.0.2.21:21");
                clock.Advance(spent = 1500);
                recorder->UploadEnded("192.0.2.21:21", UploadOutcome::Failed, "530 Login incorrect.");
            }
            const bool up = minute < 600 || minute >= 630;
            if (up && minute % 3 == 0) {
                for (int i = 0; i < 3; ++i) {
                    recorder->PingOutcome("192.0.2.1", true, 20 + static_cast<std::uint32_t>(i));
                    recorder->PingOutcome("192.0.2.2", ++ping % 4 != 0, 80);
                }
                recorder->BurstEnded();
            }
            if (up) recorder->Traffic(6000, 1500);
            Run(60'000 - spent);
        }
    }
    HistorySummary Read(std::int64_t since, std::int64_t until, SummaryStep step) {
        HistoryReader reader(path);
        return ReadSummary(reader, zone, since, until, step);
    }
};

TEST_F(RecordedDayTest, TheSummaryPerHour) {
    const HistorySummary summary = Read(kStart, kStart + kDayMs, SummaryStep::Hour);
    ASSERT_EQ(summary.steps.size(), 24u);
    EXPECT_EQ(summary.targets, (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
    const StepSummary& ten = summary.steps[10];
    EXPECT_DOUBLE_EQ(*ten.ConnectedPercent(), 50.0);
    EXPECT_EQ(ten.outages, 1);
    EXPECT_EQ(ten.longestOutageMs, 30 * kMinuteMs);
    EXPECT_EQ(ten.redials, 2);
    EXPECT_EQ(summary.steps[9].targets.at("192.0.2.1").rttMedian, 21);
    EXPECT_EQ(summary.steps[9].targets.at("192.0.2.1").lost, 0);
    EXPECT_EQ(summary.steps[9].targets.at("192.0.2.2").sent, 60);
    EXPECT_EQ(summary.steps[9].targets.at("192.0.2.2").lost, 15);
    EXPECT_EQ(summary.steps[9].bytesIn, 60 * 6000);
    ASSERT_EQ(summary.outages.size(), 1u);
    EXPECT_EQ(summary.outages[0].start, kStart + 10 * kHourMs);
    EXPECT_EQ(summary.outages[0].end, kStart + 10 * kHourMs + 30 * kMinuteMs);
    EXPECT_EQ(summary.outages[0].redials, 2);
    ASSERT_EQ(summary.addresses.size(), 1u);
    EXPECT_EQ(summary.addresses[0].current, "198.51.100.9");
    ASSERT_EQ(summary.uploads.size(), 1u);
    EXPECT_EQ(summary.uploads[0].t, kStart + 10 * kHourMs + 30 * kMinuteMs + 1500);
    EXPECT_EQ(summary.uploads[0].server, "192.0.2.21:21");
    EXPECT_FALSE(summary.uploads[0].arrived);
    EXPECT_EQ(summary.uploads[0].answer, "530 Login incorrect.");
    EXPECT_EQ(summary.uploads[0].durationMs, 1500);
}

TEST_F(RecordedDayTest, TheSummaryPerDayAndMonth) {
    for (const SummaryStep step : {SummaryStep::Day, SummaryStep::Month}) {
        const HistorySummary summary = Read(kStart, kStart + kDayMs, step);
        ASSERT_EQ(summary.steps.size(), 1u);
        const StepSummary& day = summary.steps[0];
        EXPECT_NEAR(*day.ConnectedPercent(), 100.0 * (24 * 60 - 30) / (24 * 60), 1e-9);
        EXPECT_EQ(day.outages, 1);
        EXPECT_EQ(day.redials, 2);
        EXPECT_EQ(day.targets.at("192.0.2.2").rttMedian, 80);
    }
}

TEST_F(RecordedDayTest, TextIsInAlignedColumns) {
    const std::string text = SummaryText(Read(kStart, kStart + kDayMs, SummaryStep::Hour), zone);
    std::istringstream lines(text);
    std::string line, header;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) {
        if (line.rfind("Start ", 0) == 0 && header.empty()) header = line;
        else if (!header.empty() && line.rfind("2025-03-03 ", 0) == 0 && rows.size() < 24) rows.push_back(line);
    }
    ASSERT_FALSE(header.empty()) << text;
    ASSERT_EQ(rows.size(), 24u) << text;
    // Right-aligned numbers end where their heading ends.
    const std::size_t connectedEnd = header.find("Connected") + std::string("Connected").size();
    for (const std::string& row : rows) EXPECT_EQ(row.substr(connectedEnd - 2, 2), " %") << row;
    EXPECT_NE(rows[10].find("50.0 %"), std::string::npos) << rows[10];
    EXPECT_NE(text.find("2025-03-03 10:00  2025-03-03 10:30  30 min 00 s        2  reconnected"), std::string::npos)
        << text;
    EXPECT_NE(text.find("198.51.100.7"), std::string::npos);
    EXPECT_NE(text.find("\nUploads\nTime              Server         Outcome  Took  Answer\n"
                        "2025-03-03 10:30  192.0.2.21:21  failed    1 s  530 Login incorrect.\n"),
              std::string::npos)
        << text;
}

TEST_F(RecordedDayTest, CsvHasAFieldForEveryHeading) {
    const std::string csv = SummaryCsv(Read(kStart, kStart + kDayMs, SummaryStep::Hour), zone);
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    const auto fields = [](const std::string& text) { return std::count(text.begin(), text.end(), ',') + 1; };
    EXPECT_EQ(line, "start_utc,start_local,connected_percent,outages,longest_outage_ms,redials,bytes_in,bytes_out,"
                    "192.0.2.1 loss_percent,192.0.2.1 rtt_median_ms,192.0.2.2 loss_percent,192.0.2.2 rtt_median_ms");
    const auto headings = fields(line);
    for (int i = 0; i < 24; ++i) {
        std::getline(lines, line);
        EXPECT_EQ(fields(line), headings) << line;
        if (i == 10) {
            EXPECT_EQ(line, "2025-03-03T10:00:00.000Z,2025-03-03 10:00,50.00,1,1800000,2,180000,45000,0.00,21,23.33,80");
        }
    }
    EXPECT_NE(csv.find("\noutage_start_utc,outage_end_utc,duration_ms,redials,ended\n"
                       "2025-03-03T10:00:00.000Z,2025-03-03T10:30:00.000Z,1800000,2,reconnected\n"),
              std::string::npos);
    EXPECT_NE(csv.find("\nupload_utc,server,outcome,duration_ms,answer\n"
                       "2025-03-03T10:30:01.500Z,192.0.2.21:21,failed,1500,530 Login incorrect.\n"),
              std::string::npos)
        << csv;
}

TEST_F(RecordedDayTest, JsonIsValidAndHoldsTheValues) {
    const std::string json = SummaryJson(Read(kStart, kStart + kDayMs, SummaryStep::Hour), zone);
    EXPECT_TRUE(JsonCheck(json).Valid()) << json;
    EXPECT_NE(json.find("\"connected_percent\": 50.00, \"watched_ms\": 3600000, \"connected_ms\": 1800000, "
                        "\"outages\": 1, \"longest_outage_ms\": 1800000, \"redials\": 2"),
              std::string::npos);
    EXPECT_NE(json.find("\"192.0.2.2\": {\"sent\": 60, \"lost\": 15, \"loss_percent\": 25.00, \"rtt_median_ms\": 80}"),
              std::string::npos);
    EXPECT_NE(json.find("\"ended\": \"reconnected\""), std::string::npos);
    EXPECT_NE(json.find("\"server\": \"192.0.2.21:21\", \"outcome\": \"failed\", \"duration_ms\": 1500, "
                        "\"answer\": \"530 Login incorrect.\""),
              std::string::npos)
        << json;
}

TEST(SummaryText, NamesWithQuotesStayValidInEveryFormat) {
    FixedTimeZone utc(0);
    HistorySummary summary;
    summary.since = kStart;
    summary.until = kStart + kHourMs;
    summary.addresses.push_back({kStart, "a\"b", "c,d", "e\x80"});
    EXPECT_TRUE(JsonCheck(SummaryJson(summary, utc)).Valid());
    EXPECT_NE(SummaryJson(summary, utc).find("\"a\\\"b\""), std::string::npos);
    EXPECT_NE(SummaryJson(summary, utc).find("\"e\xe2\x82\xac\""), std::string::npos);  // the euro sign in UTF-8
    EXPECT_NE(SummaryCsv(summary, utc).find(",\"a\"\"b\",\"c,d\","), std::string::npos);
}

// ---- a file that holds what the record would never write -----------------------------------

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

SampleRow Sample(std::int64_t t, std::int64_t covered, std::int64_t connected, std::int64_t sent = 0,
                 std::int64_t lost = 0, std::int64_t bytes = 0) {
    SampleRow row;
    row.t = t;
    row.coveredMs = covered;
    row.connectedMs = connected;
    row.bytesIn = bytes;
    if (sent != 0 || lost != 0) row.pings["192.0.2.1"].tally = PingTally{sent, lost, 0, {}, {}};
    return row;
}

TEST(Summary, CountsThatMakeNoSenseAreReportedAsSuchInEveryFormat) {
    FixedTimeZone utc(0);
    const struct {
        const char* name;
        SampleRow first, second;
        bool stepSound, targetSound;
    } rows[] = {
        {"five times the time watched connected", Sample(kStart, 600, 3000), Sample(kStart + 60000, 0, 0), false, true},
        {"sums past 64 bits", Sample(kStart, kMost, kMost, kMost, 0, kMost), Sample(kStart + 60000, kMost, kMost, kMost, 0, kMost),
         false, false},
        {"negative bytes", Sample(kStart, 600, 600, 0, 0, -5), Sample(kStart + 60000, 0, 0), false, true},
        {"more lost than sent", Sample(kStart, 600, 600, 1, 5), Sample(kStart + 60000, 0, 0), true, false},
        {"negative pings", Sample(kStart, 600, 600, -3, -4), Sample(kStart + 60000, 0, 0), true, false},
        {"all in order", Sample(kStart, 600, 300, 4, 1, 10), Sample(kStart + 60000, 600, 300, 4, 1, 10), true, true},
    };
    for (const auto& row : rows) {
        const HistorySummary summary =
            Summarize(utc, kStart, kStart + kHourMs, SummaryStep::Hour, {row.first, row.second}, {});
        ASSERT_EQ(summary.steps.size(), 1u) << row.name;
        const StepSummary& step = summary.steps[0];
        EXPECT_EQ(step.sound, row.stepSound) << row.name;
        if (step.targets.count("192.0.2.1") != 0) EXPECT_EQ(step.targets.at("192.0.2.1").sound, row.targetSound) << row.name;
        const std::string text = SummaryText(summary, utc), csv = SummaryCsv(summary, utc), json = SummaryJson(summary, utc);
        EXPECT_TRUE(JsonCheck(json).Valid()) << row.name << json;
        const bool sound = row.stepSound && row.targetSound;
        EXPECT_EQ(text.find("invalid") == std::string::npos, sound) << row.name << text;
        EXPECT_EQ(csv.find(",invalid") == std::string::npos, sound) << row.name << csv;
        EXPECT_EQ(json.find("\"invalid\": true") == std::string::npos, sound) << row.name << json;
        // No share beyond what it can be, in any format.
        for (const std::string& out : {text, csv, json}) {
            EXPECT_EQ(out.find("500.0"), std::string::npos) << row.name << out;
            EXPECT_EQ(out.find("00000000"), std::string::npos) << row.name << out;
        }
        if (sound) {
            EXPECT_NE(text.find("50.0 %"), std::string::npos) << text;
            EXPECT_NE(text.find("25.0 %"), std::string::npos) << text;
        }
    }
}

TEST(Summary, TheFilesTextsAreEscapedAndNeverAFormula) {
    FixedTimeZone utc(0);
    HistorySummary summary;
    summary.since = kStart;
    summary.until = kStart + kHourMs;
    summary.steps.push_back({});
    summary.steps[0].start = kStart;
    summary.steps[0].end = kStart + kHourMs;
    summary.steps[0].coveredMs = 600;
    summary.targets = {"=HYPERLINK(\"x\")"};
    summary.steps[0].targets["=HYPERLINK(\"x\")"] = {4, 1, 20, true};
    summary.addresses.push_back({kStart, "+1.2.3.4", "@SUM(A1)", "ppp\x1b]0;owned\x07"});
    summary.uploads.push_back({kStart, "-2+3", false, "530 \x1b[2Jgone\x9b" "1m", -5});
    const std::string text = SummaryText(summary, utc), csv = SummaryCsv(summary, utc), json = SummaryJson(summary, utc);
    for (const std::string& out : {text, csv, json}) {
        for (const char raw : {'\x1b', '\x07', '\x9b'}) EXPECT_EQ(out.find(raw), std::string::npos) << out;
    }
    EXPECT_NE(text.find("ppp\\x1b]0;owned\\x07"), std::string::npos) << text;
    EXPECT_NE(text.find("530 \\x1b[2Jgone\\x9b1m"), std::string::npos) << text;
    EXPECT_NE(text.find("  invalid  "), std::string::npos) << text;  // an upload that took less than nothing
    // Each cell of the file's texts is plain text to a spreadsheet; the file's escapes stay shown.
    EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"x\"\") loss_percent\",\"'=HYPERLINK(\"\"x\"\") rtt_median_ms\"\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",'+1.2.3.4,'@SUM(A1),ppp\\x1b]0;owned\\x07\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",'-2+3,failed,invalid,530 \\x1b[2Jgone\\x9b1m\n"), std::string::npos) << csv;
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t at = 0;
        while (true) {
            const std::size_t comma = line.find(',', at);
            const std::string cell = line.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            // Our own negative numbers aside, no cell begins as a formula would.
            if (!cell.empty() && cell != "-5") EXPECT_EQ(std::string("=+@").find(cell[0]), std::string::npos) << line;
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    }
    EXPECT_TRUE(JsonCheck(json).Valid()) << json;
    EXPECT_NE(json.find("\"interface\": \"ppp\\u001b]0;owned\\u0007\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"duration_ms\": null"), std::string::npos) << json;
}

// Rows handed to the picture as a file would give them.
struct GivenRows : PictureRows {
    std::vector<SampleRow> Samples(Span span, std::int64_t from, std::int64_t until) override {
        std::vector<SampleRow> rows;
        for (const SampleRow& row : samples[span]) {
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
    std::map<Span, std::vector<SampleRow>> samples;
    std::vector<BurstRow> bursts;
};

TEST(Picture, CountsAtTheEndsOf64BitsAreDrawnWithoutOverflowAndNonsenseIsLeftOut) {
    FixedTimeZone utc(0);
    GivenRows rows;
    for (const Span span : {Span::Minute, Span::Hour, Span::Day}) {
        SampleRow most = Sample(kStart, kMost, kMost, kMost, kMost, kMost);
        most.bytesOut = kMost;
        most.outages = kMost;
        most.longestOutageMs = kMost;
        rows.samples[span] = {most, most, Sample(kStart + 2 * kHourMs, 600, 3000), Sample(kStart + 3 * kHourMs, 600, 600, 1, 5, -1)};
        rows.samples[span][1].t = kStart + kHourMs;
    }
    rows.bursts = {{kStart, "192.0.2.1", std::numeric_limits<int>::min(), 1, kMost, kMost, kMost},
                   {kStart + 60000, "192.0.2.1", std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 0, 0, kMost},
                   {kStart + 120000, "192.0.2.1", 3, 2, 10, 20, 30}};
    for (const std::int64_t range : {kDayMs, 30 * kDayMs, 400 * kDayMs}) {
        const PictureData data = ReadPicture(rows, kStart, kStart + range, kStart + range);
        EXPECT_GT(data.rowsLeftOut, 0) << range;
        const std::string svg = PictureSvg(data, utc);
        std::string why;
        EXPECT_TRUE(WellFormedXml(svg, why)) << why;
        EXPECT_NE(svg.find("of the record make no sense and are left out"), std::string::npos) << svg.substr(0, 800);
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
    }
}

TEST_F(RecordedDayTest, ThePictureIsWellFormedSvgWithEveryPart) {
    HistoryReader reader(path);
    const PictureData data = ReadPicture(reader, kStart, kStart + kDayMs, kStart + kDayMs);
    const std::string svg = PictureSvg(data, zone);
    std::string why;
    EXPECT_TRUE(WellFormedXml(svg, why)) << why;
    EXPECT_EQ(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), svg.find("<svg"));
    EXPECT_NE(svg.find("Internet line from 2025-03-03 00:00 to 2025-03-04 00:00 (local time)"), std::string::npos);
    EXPECT_NE(svg.find("1 outage, the longest 30 min 00 s"), std::string::npos);
    EXPECT_NE(svg.find("data-target=\"192.0.2.1\""), std::string::npos);
    EXPECT_NE(svg.find("data-target=\"192.0.2.2\""), std::string::npos);
    // The outage shows red in the band; the lossy target's medians are marked with loss.
    EXPECT_NE(svg.find("fill=\"#cf222e\""), std::string::npos);
    const std::size_t lossy = svg.find("data-target=\"192.0.2.2\"");
    EXPECT_NE(svg.find("class=\"loss\"", lossy), std::string::npos);
    EXPECT_EQ(svg.substr(svg.find("data-target=\"192.0.2.1\"")).substr(0, lossy - svg.find("data-target=\"192.0.2.1\"")).find("class=\"loss\""),
              std::string::npos);
    EXPECT_EQ(data.bytes.size(), 24u);
    EXPECT_NE(svg.find(">06:00</text>"), std::string::npos);
    ASSERT_FALSE(data.band.empty());
}

TEST(Picture, AShortRangeHasMinuteTicksOnRoundLocalMinutes) {
    // Half past twelve in a zone 5 h 45 min ahead of UTC, for 40 minutes: ticks every 5 minutes,
    // on round local minutes, across the local hour.
    FixedTimeZone nepal((5 * 60 + 45) * 60000LL);
    PictureData data;
    data.since = kStart + 12 * kHourMs - (5 * 60 + 45) * 60000LL + 30 * 60000LL;  // 12:30 local
    data.until = data.since + 40 * 60000LL;
    data.band.push_back({data.since, data.until, data.until - data.since, data.until - data.since});
    const std::string svg = PictureSvg(data, nepal);
    for (const char* label : {">12:30</text>", ">12:35</text>", ">13:00</text>", ">13:10</text>"}) {
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    }
    EXPECT_EQ(svg.find(">12:32</text>"), std::string::npos);
}

TEST(Picture, AnEmptyRangeSaysSo) {
    FixedTimeZone utc(0);
    PictureData data;
    data.since = kStart;
    data.until = kStart + kDayMs;
    const std::string svg = PictureSvg(data, utc);
    std::string why;
    EXPECT_TRUE(WellFormedXml(svg, why)) << why;
    EXPECT_NE(svg.find("No record in this range."), std::string::npos);
}

}  // namespace
}  // namespace tessarin::testing
