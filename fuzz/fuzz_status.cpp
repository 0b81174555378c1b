// The status file as the status command reads it, whoever wrote it: the input is the file.
// Whatever it holds, ParseStatusFile answers (no exception, no overflow); what it accepts has
// every number in its field's range, writes a file that reads back the same (its texts on one
// line), and gives a report of plain lines: no control byte but the line ends, each time a
// calendar time, and a loss share of at most 100.0 %.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/control_characters.h"
#include "check.h"
#include "record/line_status.h"

namespace {

using namespace tessarin;
using fuzz::Quoted;

constexpr std::int64_t kLatestMs = 253'402'300'799'999;

bool Plain(const std::string& text) {
    for (const unsigned char c : text) {
        if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    }
    return text.empty() || text.back() == '\n';
}

// The share in the loss line's "(12.3 %)", or -1 when it has none.
double Share(const std::string& report) {
    const std::size_t line = report.rfind("\nLoss in the last hour: ");
    if (line == std::string::npos) return -2;
    const std::size_t end = report.find(" %)\n", line);
    if (end == std::string::npos) return -1;
    const std::size_t open = report.rfind('(', end);
    return std::stod(report.substr(open + 1, end - open - 1));
}

bool SameState(const LineStatus& a, const LineStatus& b) {
    const bool uploads = a.lastUpload.has_value() == b.lastUpload.has_value() &&
                         (!a.lastUpload || (a.lastUpload->endedMs == b.lastUpload->endedMs &&
                                            a.lastUpload->arrived == b.lastUpload->arrived &&
                                            a.lastUpload->server == b.lastUpload->server &&
                                            a.lastUpload->lastAnswer == b.lastUpload->lastAnswer));
    const bool dials = a.lastFailedDial.has_value() == b.lastFailedDial.has_value() &&
                       (!a.lastFailedDial || (a.lastFailedDial->endedMs == b.lastFailedDial->endedMs &&
                                              a.lastFailedDial->code == b.lastFailedDial->code &&
                                              a.lastFailedDial->reason == b.lastFailedDial->reason));
    return a.pid == b.pid && a.updatedMs == b.updatedMs && a.connected == b.connected && a.sinceMs == b.sinceMs &&
           a.address == b.address && a.interfaceName == b.interfaceName && a.hourSent == b.hourSent &&
           a.hourLost == b.hourLost && uploads && dials;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    LineStatus read;
    if (!ParseStatusFile(text, read)) return 0;
    const auto inTime = [](std::int64_t t) { return t >= 0 && t <= kLatestMs; };
    FUZZ_CHECK(inTime(read.updatedMs) && inTime(read.sinceMs) && read.pid >= 0 &&
                   (!read.lastUpload || inTime(read.lastUpload->endedMs)) &&
                   (!read.lastFailedDial || inTime(read.lastFailedDial->endedMs)),
               Quoted(text));

    // Written again, it reads back as it was read, but for the line breaks a text cannot hold.
    const std::string written = StatusFileText(read);
    LineStatus again;
    FUZZ_CHECK(ParseStatusFile(written, again), Quoted(text) + "\nwrote " + Quoted(written));
    FUZZ_CHECK(StatusFileText(again) == written, Quoted(text) + "\nwrote " + Quoted(written));
    bool controls = false;
    for (const unsigned char c : text) controls = controls || (IsControlCharacter(c) && c != '\n');
    if (!controls) FUZZ_CHECK(SameState(read, again), Quoted(text) + "\nwrote " + Quoted(written));

    // The report: plain lines, whatever the texts held, a share that can be.
    for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{14} * 3'600'000, std::int64_t{-12} * 3'600'000}) {
        const FixedTimeZone zone(offset);
        for (const bool running : {true, false}) {
            const std::string report = StatusReportText(read, "tessarind", running, zone);
            FUZZ_CHECK(Plain(report), Quoted(text) + "\nreport " + Quoted(report));
            const double share = Share(report);
            FUZZ_CHECK(share <= 100.0, Quoted(text) + "\nreport " + Quoted(report));
            FUZZ_CHECK(share != -2 && (share >= 0) == (read.hourSent > 0), Quoted(text) + "\nreport " + Quoted(report));
        }
    }
    return 0;
}
