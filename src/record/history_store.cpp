#include "record/history_store.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

namespace tessarin {

namespace {

// "TESS": marks the file as ours for tools that read the header.
constexpr int kApplicationId = 0x54455353;
constexpr int kSchemaVersion = 1;

// The schema as versions before the marked minutes and the clock's track made it, to the byte
// (SQLite keeps each entry's text as it was written, and the check below compares them): the
// base of every record.
constexpr const char* kSchemaBeforeMarks = R"sql(
CREATE TABLE IF NOT EXISTS targets(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS events(
  t INTEGER NOT NULL, kind TEXT NOT NULL, subject TEXT NOT NULL DEFAULT '',
  previous TEXT NOT NULL DEFAULT '', detail TEXT NOT NULL DEFAULT '',
  code INTEGER, duration_ms INTEGER);
CREATE INDEX IF NOT EXISTS events_by_time ON events(t);
CREATE TABLE IF NOT EXISTS bursts(
  t INTEGER NOT NULL, target INTEGER NOT NULL, sent INTEGER NOT NULL, answered INTEGER NOT NULL,
  rtt_min INTEGER, rtt_median INTEGER, rtt_max INTEGER,
  PRIMARY KEY(t, target)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS samples(
  span INTEGER NOT NULL, t INTEGER NOT NULL,
  covered_ms INTEGER NOT NULL, connected_ms INTEGER NOT NULL,
  outages INTEGER NOT NULL, longest_outage_ms INTEGER NOT NULL, redials INTEGER NOT NULL,
  bytes_in INTEGER NOT NULL, bytes_out INTEGER NOT NULL,
  PRIMARY KEY(span, t)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS sample_pings(
  span INTEGER NOT NULL, t INTEGER NOT NULL, target INTEGER NOT NULL,
  sent INTEGER NOT NULL, lost INTEGER NOT NULL, rtt_sum INTEGER NOT NULL,
  rtt_min INTEGER, rtt_max INTEGER, rtt_median INTEGER,
  PRIMARY KEY(span, t, target)) WITHOUT ROWID;
)sql";

// What the versions since add to it, on a new file as on an earlier version's: the clock's
// track, and each minute's mark (unset on the minutes a file holds). One way to the schema, so
// a new record and one made over have the same.
constexpr const char* kClockTrack = R"sql(
CREATE TABLE IF NOT EXISTS clock(
  id INTEGER PRIMARY KEY CHECK(id = 1), last_ms INTEGER NOT NULL, run_start_ms INTEGER NOT NULL,
  settled_ms INTEGER, pending_ms INTEGER);
)sql";

std::int64_t SpanValue(Span span) { return static_cast<std::int64_t>(span); }

// The schema's entries as SQLite keeps them: kind, name, table, text.
using SchemaEntries = std::set<std::tuple<std::string, std::string, std::string, std::string>>;

SchemaEntries SchemaOf(SqliteDb& db) {
    SchemaEntries entries;
    SqliteStatement select(db, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema");
    while (select.Step()) entries.emplace(select.Text(0), select.Text(1), select.Text(2), select.Text(3));
    return entries;
}

void AddMarks(SqliteDb& db);

// The two shapes a record of this program's may have, each taken from a database in memory: as
// this version makes it, and as an earlier version made it.
struct OwnSchemas {
    SchemaEntries made, earlier;
};

const OwnSchemas& OwnSchema() {
    static const OwnSchemas own = [] {
        OwnSchemas shapes;
        SqliteDb memory(":memory:", OpenMode::ReadWriteCreate);
        memory.Exec(kSchemaBeforeMarks);
        shapes.earlier = SchemaOf(memory);
        AddMarks(memory);
        shapes.made = SchemaOf(memory);
        return shapes;
    }();
    return own;
}

// Readers name their columns, so a file stays readable with the mark and without it.
void AddMarks(SqliteDb& db) {
    db.Exec(kClockTrack);
    SqliteStatement marked(db, "SELECT count(*) FROM pragma_table_info('samples') WHERE name = 'clock_jumped'");
    marked.Step();
    const bool hasMark = marked.Int(0) > 0;
    marked.Reset();
    if (!hasMark) db.Exec("ALTER TABLE samples ADD COLUMN clock_jumped INTEGER NOT NULL DEFAULT 0");
}

std::int64_t Pragma(SqliteDb& db, const char* name) {
    SqliteStatement pragma(db, std::string("PRAGMA ") + name);
    pragma.Step();
    return pragma.Int(0);
}

// The history file's companions, each a name SQLite pairs with the file.
constexpr const char* kCompanions[] = {"-wal", "-journal", "-shm"};

}  // namespace

HistoryFileHolds CheckHistoryFile(SqliteDb& db) {
    const std::int64_t application = Pragma(db, "application_id");
    const std::int64_t version = Pragma(db, "user_version");
    const SchemaEntries found = SchemaOf(db);
    if (application != 0 && application != kApplicationId) {
        throw SqliteError::NotOurs("a database of another program (application id " + std::to_string(application) + ")");
    }
    if (version > kSchemaVersion) throw SqliteError::NotOurs("written by a newer version");
    if (found.empty()) return HistoryFileHolds::Nothing;
    const OwnSchemas& own = OwnSchema();
    if (found == own.earlier) return HistoryFileHolds::UnstampedRecord;  // gets the parts it lacks
    if (found != own.made) {
        // The first entry that differs from what this version makes names the file's fault.
        for (const auto& entry : found) {
            if (own.made.count(entry) == 0) {
                throw SqliteError::NotOurs("not a history of this program (it holds the " + std::get<0>(entry) + " '" +
                                           std::get<1>(entry) + "')");
            }
        }
        for (const auto& entry : own.made) {
            if (found.count(entry) == 0) {
                throw SqliteError::NotOurs("not a history of this program (it lacks the " + std::get<0>(entry) + " '" +
                                           std::get<1>(entry) + "')");
            }
        }
    }
    return application == kApplicationId && version == kSchemaVersion ? HistoryFileHolds::Record
                                                                      : HistoryFileHolds::UnstampedRecord;
}

void LookAtHistoryFiles(const std::string& path) {
    const RecordFileCalls* calls = RecordFileCallsInUse();
    if (calls == nullptr || calls->look == nullptr) return;
    for (const char* suffix : {"", kCompanions[0], kCompanions[1], kCompanions[2]}) {
        const std::string name = path + suffix;
        std::string reason;
        switch (calls->look(name, reason)) {
            case RecordFileStanding::Absent:
            case RecordFileStanding::Ours: break;
            case RecordFileStanding::NotOurs: throw SqliteError::NotOurs("'" + name + "': " + reason);
            case RecordFileStanding::Refused: throw SqliteError(14 /* SQLITE_CANTOPEN */, "'" + name + "': " + reason);
        }
    }
}

void CreateHistorySchema(SqliteDb& db) {
    db.Exec(kSchemaBeforeMarks);
    AddMarks(db);
    db.Exec("PRAGMA application_id = " + std::to_string(kApplicationId) + ";PRAGMA user_version = " +
            std::to_string(kSchemaVersion));
}

HistoryStore::HistoryStore(std::string path, const TimeZone& zone) : path_(std::move(path)), zone_(zone) {}

HistoryStore::~HistoryStore() = default;

void HistoryStore::Close() {
    statements_.clear();
    db_.reset();
    targetIds_.clear();
}

SqliteStatement& HistoryStore::Statement(const char* sql) {
    std::unique_ptr<SqliteStatement>& slot = statements_[sql];
    if (!slot) slot = std::make_unique<SqliteStatement>(*db_, sql);
    slot->Reset();
    return *slot;
}

void HistoryStore::Open() {
    LookAtHistoryFiles(path_);
    auto db = std::make_unique<SqliteDb>(path_, OpenMode::ReadWriteCreate);
    SqliteDb::TimeLimit limit(*db, kWriteLimit);
    // Never wait long for a lock: the record must not hold the monitor up; the next minute
    // tries again.
    db->Exec("PRAGMA busy_timeout = 100");
    // Reading the header and the schema first: a file that is not a database, or not the
    // record's, says so here, before anything in it runs or is written.
    const HistoryFileHolds holds = CheckHistoryFile(*db);
    db->Exec("PRAGMA journal_mode = WAL");
    // One sync per minute's commit: what was committed survives a power loss.
    db->Exec("PRAGMA synchronous = FULL");
    if (holds == HistoryFileHolds::Record) {
        db_ = std::move(db);
        return;
    }
    db->Exec("BEGIN IMMEDIATE");
    try {
        // A new file gets the schema; the record of an earlier version keeps its rows and gets
        // the stamp it lacks.
        CreateHistorySchema(*db);
        db->Exec("COMMIT");
    } catch (...) {
        try {
            db->Exec("ROLLBACK");
        } catch (const SqliteError&) {
        }
        throw;
    }
    db_ = std::move(db);
}

std::int64_t HistoryStore::TargetId(const std::string& name) {
    if (const auto found = targetIds_.find(name); found != targetIds_.end()) return found->second;
    SqliteStatement& insert = Statement("INSERT OR IGNORE INTO targets(name) VALUES(?)");
    insert.Bind(1, name).Run();
    SqliteStatement& select = Statement("SELECT id FROM targets WHERE name = ?");
    select.Bind(1, name);
    select.Step();
    const std::int64_t id = select.Int(0);
    select.Reset();  // an open read would hold the WAL from being checkpointed
    targetIds_[name] = id;
    return id;
}

void HistoryStore::AddSample(Span span, std::int64_t t, const MinuteSample& values, std::int64_t outages,
                             std::int64_t longestOutageMs, std::int64_t redials) {
    SqliteStatement& upsert = Statement(
        "INSERT INTO samples(span, t, covered_ms, connected_ms, outages, longest_outage_ms, redials,"
        " bytes_in, bytes_out, clock_jumped) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT(span, t) DO UPDATE SET covered_ms = covered_ms + excluded.covered_ms,"
        " connected_ms = connected_ms + excluded.connected_ms, outages = outages + excluded.outages,"
        " longest_outage_ms = max(longest_outage_ms, excluded.longest_outage_ms),"
        " redials = redials + excluded.redials, bytes_in = bytes_in + excluded.bytes_in,"
        " bytes_out = bytes_out + excluded.bytes_out, clock_jumped = max(clock_jumped, excluded.clock_jumped)");
    upsert.Bind(1, SpanValue(span)).Bind(2, t).Bind(3, values.coveredMs).Bind(4, values.connectedMs);
    upsert.Bind(5, outages).Bind(6, longestOutageMs).Bind(7, redials);
    upsert.Bind(8, values.bytesIn).Bind(9, values.bytesOut).Bind(10, std::int64_t{values.clockJumped ? 1 : 0}).Run();
}

void HistoryStore::AddPings(Span span, std::int64_t t, const std::string& target, const PingTally& tally) {
    const std::int64_t id = TargetId(target);
    SqliteStatement& upsert = Statement(
        "INSERT INTO sample_pings(span, t, target, sent, lost, rtt_sum, rtt_min, rtt_max)"
        " VALUES(?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT(span, t, target) DO UPDATE SET sent = sent + excluded.sent,"
        " lost = lost + excluded.lost, rtt_sum = rtt_sum + excluded.rtt_sum,"
        " rtt_min = coalesce(min(rtt_min, excluded.rtt_min), rtt_min, excluded.rtt_min),"
        " rtt_max = coalesce(max(rtt_max, excluded.rtt_max), rtt_max, excluded.rtt_max)");
    upsert.Bind(1, SpanValue(span)).Bind(2, t).Bind(3, id).Bind(4, tally.sent).Bind(5, tally.lost);
    upsert.Bind(6, tally.rttSum).Bind(7, tally.rttMin).Bind(8, tally.rttMax).Run();
}

// The median of a roll-up is the median of its bursts' medians (a burst's own round trips are
// not kept): taken again from the bursts of that hour or day whenever one of them is added.
void HistoryStore::UpdateMedian(Span span, std::int64_t start, std::int64_t end, const std::string& target) {
    const std::int64_t id = TargetId(target);
    SqliteStatement& select = Statement(
        "SELECT rtt_median FROM bursts WHERE target = ? AND t >= ? AND t < ? AND rtt_median IS NOT NULL"
        " ORDER BY rtt_median");
    select.Bind(1, id).Bind(2, start).Bind(3, end);
    std::vector<std::int64_t> medians;
    while (select.Step()) medians.push_back(select.Int(0));
    select.Reset();
    if (medians.empty()) return;
    const std::int64_t median = medians[(medians.size() - 1) / 2];
    SqliteStatement& upsert = Statement(
        "INSERT INTO sample_pings(span, t, target, sent, lost, rtt_sum, rtt_median) VALUES(?, ?, ?, 0, 0, 0, ?)"
        " ON CONFLICT(span, t, target) DO UPDATE SET rtt_median = excluded.rtt_median");
    upsert.Bind(1, SpanValue(span)).Bind(2, start).Bind(3, id).Bind(4, median).Run();
}

ClockTrack HistoryStore::ReadClock(std::int64_t now) {
    SqliteStatement& select = Statement("SELECT last_ms, run_start_ms, settled_ms, pending_ms FROM clock WHERE id = 1");
    ClockTrack track;
    if (select.Step()) {
        track.last = select.Int(0);
        track.runStart = select.Int(1);
        track.settled = select.OptionalInt(2);
        track.pending = select.OptionalInt(3);
        select.Reset();
        return track;
    }
    select.Reset();
    // A file without the track: the newest row it holds is the time its clock reached; a new
    // file holds nothing older than this reading.
    SqliteStatement& newest = Statement(
        "SELECT max(t) FROM (SELECT max(t) AS t FROM events UNION ALL SELECT max(t) FROM samples WHERE span = ?)");
    newest.Bind(1, SpanValue(Span::Minute));
    newest.Step();
    track.settled = newest.OptionalInt(0).value_or(now);
    newest.Reset();
    track.last = track.runStart = *track.settled;
    return track;
}

void HistoryStore::WriteClock(const ClockTrack& track) {
    SqliteStatement& upsert = Statement(
        "INSERT OR REPLACE INTO clock(id, last_ms, run_start_ms, settled_ms, pending_ms) VALUES(1, ?, ?, ?, ?)");
    upsert.Bind(1, track.last).Bind(2, track.runStart).Bind(3, track.settled).Bind(4, track.pending).Run();
    if (!track.ranAhead) return;
    // The clock is back on the settled time: what is dated after it came from a clock that ran
    // ahead, and is marked now that this is known.
    SqliteStatement& mark = Statement("UPDATE samples SET clock_jumped = 1 WHERE span = ? AND t > ?");
    for (const Span span : {Span::Minute, Span::Hour, Span::Day}) {
        mark.Bind(1, SpanValue(span)).Bind(2, track.last + kClockAheadMs).Run();
    }
}

void HistoryStore::Write(const HistoryBatch& batch) {
    if (!db_) Open();
    try {
        SqliteDb::TimeLimit limit(*db_, kWriteLimit);
        db_->Exec("BEGIN IMMEDIATE");
        ClockTrack track = ReadClock(batch.now);
        // A minute before the settled time was measured under a clock set back.
        const std::optional<std::int64_t> settledBefore = track.settled;
        const std::optional<std::int64_t> keepBy = TakeClockReading(track, batch.now);
        WriteClock(track);
        SqliteStatement& event = Statement(
            "INSERT INTO events(t, kind, subject, previous, detail, code, duration_ms) VALUES(?, ?, ?, ?, ?, ?, ?)");
        // The hour and day roll-ups each event and outage counts in.
        std::map<std::pair<Span, std::int64_t>, std::int64_t> outages, redials, longest;
        const auto count = [&](std::map<std::pair<Span, std::int64_t>, std::int64_t>& in, std::int64_t t,
                               std::int64_t value, bool maximum) {
            for (const auto& key : {std::pair(Span::Hour, LocalHourStart(zone_, t)),
                                    std::pair(Span::Day, LocalDayStart(zone_, t))}) {
                std::int64_t& slot = in[key];
                slot = maximum ? std::max(slot, value) : slot + value;
            }
        };
        for (const EventRow& row : batch.events) {
            event.Bind(1, row.t).Bind(2, row.kind).Bind(3, row.subject).Bind(4, row.previous).Bind(5, row.detail);
            event.Bind(6, row.code).Bind(7, row.durationMs).Run();
            if (row.kind == event_kind::kDialBegun) count(redials, row.t, 1, false);
        }
        for (const OutageMark& mark : batch.outages) {
            count(longest, mark.start, mark.durationMs, true);
            if (mark.begins) count(outages, mark.start, 1, false);
        }

        SqliteStatement& burst = Statement(
            "INSERT OR REPLACE INTO bursts(t, target, sent, answered, rtt_min, rtt_median, rtt_max)"
            " VALUES(?, ?, ?, ?, ?, ?, ?)");
        std::set<std::pair<std::string, std::int64_t>> medianHours, medianDays;
        for (const BurstRow& row : batch.bursts) {
            burst.Bind(1, row.t).Bind(2, TargetId(row.target)).Bind(3, row.sent).Bind(4, row.answered);
            burst.Bind(5, row.rttMin).Bind(6, row.rttMedian).Bind(7, row.rttMax).Run();
            medianHours.emplace(row.target, LocalHourStart(zone_, row.t));
            medianDays.emplace(row.target, LocalDayStart(zone_, row.t));
        }

        // Each minute once as a minute, and added to its hour and its day.
        std::map<std::pair<Span, std::int64_t>, MinuteSample> sums;
        for (const MinuteSample& minute : batch.minutes) {
            const bool jumped =
                minute.clockJumped || (settledBefore && minute.start + kMinuteMs <= *settledBefore - kClockBackMs);
            for (const auto& key : {std::pair(Span::Minute, minute.start),
                                    std::pair(Span::Hour, LocalHourStart(zone_, minute.start)),
                                    std::pair(Span::Day, LocalDayStart(zone_, minute.start))}) {
                MinuteSample& sum = sums[key];
                sum.coveredMs += minute.coveredMs;
                sum.connectedMs += minute.connectedMs;
                sum.bytesIn += minute.bytesIn;
                sum.bytesOut += minute.bytesOut;
                sum.clockJumped = sum.clockJumped || jumped;
                for (const auto& [target, tally] : minute.pings) sum.pings[target].Add(tally);
            }
        }
        for (const auto* counts : {&outages, &redials, &longest}) {
            for (const auto& entry : *counts) sums.try_emplace(entry.first);
        }
        for (const auto& [key, sum] : sums) {
            const auto valueOf = [&](const std::map<std::pair<Span, std::int64_t>, std::int64_t>& in) {
                const auto found = in.find(key);
                return found == in.end() ? std::int64_t{0} : found->second;
            };
            AddSample(key.first, key.second, sum, valueOf(outages), valueOf(longest), valueOf(redials));
            for (const auto& [target, tally] : sum.pings) AddPings(key.first, key.second, target, tally);
        }
        for (const auto& [target, start] : medianHours) {
            UpdateMedian(Span::Hour, start, NextLocalHour(zone_, start), target);
        }
        for (const auto& [target, start] : medianDays) UpdateMedian(Span::Day, start, NextLocalDay(zone_, start), target);

        // What is past its keep goes, a little every minute; by the settled clock (clock_track.h),
        // so a clock set ahead for a while deletes nothing.
        if (keepBy) {
            SqliteStatement& expireSamples = Statement("DELETE FROM samples WHERE span = ? AND t < ?");
            SqliteStatement& expirePings = Statement("DELETE FROM sample_pings WHERE span = ? AND t < ?");
            for (const auto& [span, keep] : {std::pair(Span::Minute, kMinuteRetentionMs),
                                             std::pair(Span::Hour, kRollupRetentionMs),
                                             std::pair(Span::Day, kRollupRetentionMs)}) {
                expireSamples.Bind(1, SpanValue(span)).Bind(2, *keepBy - keep).Run();
                expirePings.Bind(1, SpanValue(span)).Bind(2, *keepBy - keep).Run();
            }
            SqliteStatement& expireEvents = Statement("DELETE FROM events WHERE t < ?");
            expireEvents.Bind(1, *keepBy - kEventRetentionMs).Run();
            SqliteStatement& expireBursts = Statement("DELETE FROM bursts WHERE t < ?");
            expireBursts.Bind(1, *keepBy - kEventRetentionMs).Run();
        }
        db_->Exec("COMMIT");
    } catch (...) {
        // The transaction is rolled back with the connection; the next write opens anew.
        Close();
        throw;
    }
}

std::string HistoryStore::MoveAside(const std::string& dateText) {
    Close();
    if (const RecordFileCalls* calls = RecordFileCallsInUse(); calls != nullptr && calls->look != nullptr) {
        const auto there = [&](const std::string& name) {
            std::string reason;
            return calls->look(name, reason) != RecordFileStanding::Absent;
        };
        std::string aside = path_ + "." + dateText;
        for (int n = 2; there(aside) || there(aside + kCompanions[0]) || there(aside + kCompanions[1]); ++n) {
            aside = path_ + "." + dateText + "." + std::to_string(n);
        }
        std::string reason;
        if (there(path_) && !calls->rename(path_, aside, reason)) throw std::runtime_error("cannot rename it: " + reason);
        // The WAL and the journal belong to the file: they go with it, under the names SQLite
        // pairs them by. The shared memory index is made anew.
        for (const char* companion : {kCompanions[0], kCompanions[1]}) {
            if (there(path_ + companion) && !calls->rename(path_ + companion, aside + companion, reason)) {
                throw std::runtime_error("cannot rename '" + path_ + companion + "': " + reason);
            }
        }
        if (!calls->remove(path_ + kCompanions[2], reason)) {
            throw std::runtime_error("cannot remove '" + path_ + kCompanions[2] + "': " + reason);
        }
        return aside;
    }
    namespace fs = std::filesystem;
    std::string aside = path_ + "." + dateText;
    std::error_code error;
    for (int n = 2; fs::exists(fs::path(aside), error); ++n) aside = path_ + "." + dateText + "." + std::to_string(n);
    fs::rename(fs::path(path_), fs::path(aside), error);
    if (error) throw std::runtime_error("cannot rename it: " + error.message());
    // The WAL belongs to the damaged file: it goes with it, under the name SQLite pairs it by.
    fs::rename(fs::path(path_ + "-wal"), fs::path(aside + "-wal"), error);
    fs::remove(fs::path(path_ + "-shm"), error);
    return aside;
}

}  // namespace tessarin

#include "base/file_paths.h"

namespace tessarin {

std::string HistoryFileBeside(const std::string& configFile) { return ExtractFilePath(configFile) + kHistoryFileName; }

}  // namespace tessarin
