#include "record/history_reader.h"

namespace tessarin {

namespace {

// The path, once its files have been looked at under the platform's rule.
const std::string& LookedAt(const std::string& path) {
    LookAtHistoryFiles(path);
    return path;
}

}  // namespace

HistoryReader::HistoryReader(const std::string& path, std::chrono::milliseconds statementLimit)
    : db_(LookedAt(path), OpenMode::ReadOnly, statementLimit) {
    // A file that is not a database, or not ours, fails here rather than half-way, and before
    // anything in it is read.
    if (CheckHistoryFile(db_) == HistoryFileHolds::Nothing) {
        throw SqliteError(26 /* SQLITE_NOTADB */, "not a history file");
    }
}

std::vector<SampleRow> HistoryReader::Samples(Span span, std::int64_t from, std::int64_t until) {
    std::vector<SampleRow> rows;
    SqliteStatement samples(db_,
        "SELECT t, covered_ms, connected_ms, outages, longest_outage_ms, redials, bytes_in, bytes_out"
        " FROM samples WHERE span = ? AND t >= ? AND t < ? ORDER BY t");
    samples.Bind(1, static_cast<std::int64_t>(span)).Bind(2, from).Bind(3, until);
    std::map<std::int64_t, std::size_t> index;
    while (samples.Step()) {
        SampleRow row;
        row.t = samples.Int(0);
        row.coveredMs = samples.Int(1);
        row.connectedMs = samples.Int(2);
        row.outages = samples.Int(3);
        row.longestOutageMs = samples.Int(4);
        row.redials = samples.Int(5);
        row.bytesIn = samples.Int(6);
        row.bytesOut = samples.Int(7);
        index[row.t] = rows.size();
        rows.push_back(std::move(row));
    }
    SqliteStatement pings(db_,
        "SELECT p.t, n.name, p.sent, p.lost, p.rtt_sum, p.rtt_min, p.rtt_max, p.rtt_median"
        " FROM sample_pings p JOIN targets n ON n.id = p.target"
        " WHERE p.span = ? AND p.t >= ? AND p.t < ?");
    pings.Bind(1, static_cast<std::int64_t>(span)).Bind(2, from).Bind(3, until);
    while (pings.Step()) {
        const auto found = index.find(pings.Int(0));
        if (found == index.end()) continue;
        SampleRow::Pings& slot = rows[found->second].pings[pings.Text(1)];
        slot.tally.sent = pings.Int(2);
        slot.tally.lost = pings.Int(3);
        slot.tally.rttSum = pings.Int(4);
        slot.tally.rttMin = pings.OptionalInt(5);
        slot.tally.rttMax = pings.OptionalInt(6);
        slot.rttMedian = pings.OptionalInt(7);
    }
    return rows;
}

std::vector<EventRow> HistoryReader::Events(std::int64_t from, std::int64_t until) {
    std::vector<EventRow> rows;
    SqliteStatement select(db_,
        "SELECT t, kind, subject, previous, detail, code, duration_ms FROM events WHERE t >= ? AND t < ?"
        " ORDER BY t, rowid");
    select.Bind(1, from).Bind(2, until);
    while (select.Step()) {
        EventRow row;
        row.t = select.Int(0);
        row.kind = select.Text(1);
        row.subject = select.Text(2);
        row.previous = select.Text(3);
        row.detail = select.Text(4);
        row.code = select.OptionalInt(5);
        row.durationMs = select.OptionalInt(6);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<BurstRow> HistoryReader::Bursts(std::int64_t from, std::int64_t until) {
    std::vector<BurstRow> rows;
    SqliteStatement select(db_,
        "SELECT b.t, n.name, b.sent, b.answered, b.rtt_min, b.rtt_median, b.rtt_max"
        " FROM bursts b JOIN targets n ON n.id = b.target WHERE b.t >= ? AND b.t < ? ORDER BY b.t");
    select.Bind(1, from).Bind(2, until);
    while (select.Step()) {
        BurstRow row;
        row.t = select.Int(0);
        row.target = select.Text(1);
        row.sent = static_cast<int>(select.Int(2));
        row.answered = static_cast<int>(select.Int(3));
        row.rttMin = select.OptionalInt(4);
        row.rttMedian = select.OptionalInt(5);
        row.rttMax = select.OptionalInt(6);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tessarin
