#pragma once
// The history file: its schema, and the minute's write. One Write is one transaction that
// adds the events, the bursts and the minute samples, adds the same samples to the hour and
// day roll-ups, and removes what is past its keep (minutes after 35 days, events after 400,
// roll-ups after ten years, by the clock clock_track.h settles). The file is in WAL mode and every commit is synced, so a kill or
// a power loss costs at most the write under way and never what was committed before.
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "record/clock_track.h"
#include "record/history_rows.h"
#include "record/local_time.h"
#include "record/sqlite_db.h"

namespace tessarin {

// The spans of the samples table, in seconds.
enum class Span : int { Minute = 60, Hour = 3600, Day = 86400 };

// The schema, created where missing; also run by the readers' tests and benchmarks.
void CreateHistorySchema(SqliteDb& db);

// What an open file holds, before the record uses it: nothing yet (a new file), the record's
// own tables and indexes and nothing else (stamped with its application id and schema version),
// a record of this program's that wants the schema step (from before the stamp, id 0, or as an
// earlier version made it: it lacks the newer parts), or anything else, which throws SqliteError::NotOurs: another
// program's application id, a newer schema, a table, index, view or trigger not the record's
// own (a table of its names with other columns too).
enum class HistoryFileHolds { Nothing, Record, UnstampedRecord };
HistoryFileHolds CheckHistoryFile(SqliteDb& db);

// Where the platform lays a files' rule over the record (RecordFileCallsInUse), looks at the
// history file and its companions (-wal, -shm, -journal) under it first: something the record
// did not make throws SqliteError::NotOurs, a way there the rule refuses a SqliteError.
void LookAtHistoryFiles(const std::string& path);

class HistoryStore {
public:
    // `zone` decides which local hour and day a minute rolls up into; it must outlive the store.
    HistoryStore(std::string path, const TimeZone& zone);
    ~HistoryStore();

    const std::string& Path() const { return path_; }

    // How long the opening of the file and each minute's transaction may take: a write not done
    // by then is a failed write, and the loop goes on.
    static constexpr std::chrono::milliseconds kWriteLimit{5000};

    // Opens the file (creating it) when it is not open, then writes the batch in one
    // transaction. Throws SqliteError; the file is then left as the last commit made it, and
    // the store closed, to be opened anew at the next write. A file the record did not make
    // (CheckHistoryFile, LookAtHistoryFiles) throws SqliteError::NotOurs.
    void Write(const HistoryBatch& batch);
    void Close();

    // Renames a damaged file, or one the record did not make (with its WAL and journal), to the
    // path plus ".<date>" (a number after it when that name is taken) and answers the new name;
    // the next write starts a new file. Under a files' rule the names themselves are moved (a
    // planted link goes aside as a link) in folders reached under the rule. Throws
    // std::runtime_error when the file cannot be moved.
    std::string MoveAside(const std::string& dateText);

private:
    void Open();
    // The statement of that text, prepared once per connection and reset for another run.
    SqliteStatement& Statement(const char* sql);
    std::int64_t TargetId(const std::string& name);
    void AddSample(Span span, std::int64_t t, const MinuteSample& values, std::int64_t outages,
                   std::int64_t longestOutageMs, std::int64_t redials);
    void AddPings(Span span, std::int64_t t, const std::string& target, const PingTally& tally);
    void UpdateMedian(Span span, std::int64_t start, std::int64_t end, const std::string& target);
    ClockTrack ReadClock(std::int64_t now);
    void WriteClock(const ClockTrack& track);

    std::string path_;
    const TimeZone& zone_;
    std::unique_ptr<SqliteDb> db_;
    std::map<const char*, std::unique_ptr<SqliteStatement>> statements_;  // before db_ goes
    std::map<std::string, std::int64_t> targetIds_;
};

}  // namespace tessarin

namespace tessarin {

inline constexpr const char* kHistoryFileName = "tessarin-history.db";

// The history file of a configuration file: in the same folder.
std::string HistoryFileBeside(const std::string& configFile);

}  // namespace tessarin
