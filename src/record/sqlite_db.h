#pragma once
// A thin owner of one SQLite connection and its statements. Every failure is a SqliteError
// with SQLite's primary result code, so a caller can tell a damaged file from a locked or a
// read-only one.
//
// The file may come from anyone: every connection runs with SQLite's defensive settings, with
// triggers and views off and the schema untrusted (a planted trigger or view never runs), and
// every statement under a time limit, so no file can hold the caller's loop.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/record_file_calls.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tessarin {

// Puts the platform's calls in place of those SQLite's POSIX layer makes, for every connection
// of the process from then on (the layer's table is the process's own): call once at the start,
// before any file is opened. Ignored where SQLite has no such layer (Windows).
void UseRecordFileCalls(const RecordFileCalls& calls);
// The calls put in place, or null.
const RecordFileCalls* RecordFileCallsInUse();

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    // A file this program did not make: another user's, a planted link, a database of others.
    static SqliteError NotOurs(const std::string& message);
    // The primary result code (SQLITE_CORRUPT, SQLITE_BUSY, ...).
    int Code() const { return code_; }
    // The file is damaged or not a database at all.
    bool Damaged() const;
    bool NotOurs() const { return notOurs_; }
    // A statement ran past its time limit and was stopped.
    bool TimedOut() const;

private:
    int code_;
    bool notOurs_ = false;
};

enum class OpenMode { ReadOnly, ReadWriteCreate };

class SqliteDb {
public:
    // A statement's time limit unless a TimeLimit says otherwise: far beyond any of ours.
    static constexpr std::chrono::milliseconds kStatementLimit{10000};

    // `path` is the file's name in the core's bytes (Windows-1252); SQLite wants UTF-8 on
    // Windows, which the constructor hands it. Each statement (each Exec, each prepare, each
    // run of a prepared one) gets `statementLimit` from its start.
    SqliteDb(const std::string& path, OpenMode mode, std::chrono::milliseconds statementLimit = kStatementLimit);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void Exec(const std::string& sql);
    sqlite3* Handle() const { return db_; }
    [[noreturn]] void Fail(int code) const;

    // While one lives, every statement of the connection shares one end, `limit` from now: a
    // transaction bounded as a whole.
    class TimeLimit {
    public:
        TimeLimit(SqliteDb& db, std::chrono::milliseconds limit);
        ~TimeLimit();
        TimeLimit(const TimeLimit&) = delete;
        TimeLimit& operator=(const TimeLimit&) = delete;

    private:
        SqliteDb& db_;
    };

    // Starts a statement's time (called before each prepare and each first step).
    void StartStatement();

private:
    static int OnProgress(void* self);
    [[noreturn]] void Throw(int code, std::string message) const;

    sqlite3* db_ = nullptr;
    std::chrono::milliseconds statementLimit_;
    std::chrono::milliseconds runningLimit_{0};  // the limit of what runs now, for the message
    std::chrono::steady_clock::time_point deadline_{};
    bool shared_ = false;  // a TimeLimit holds the deadline
};

// A prepared statement; bind by position from 1, Step until false, then Reset to run again.
class SqliteStatement {
public:
    SqliteStatement(SqliteDb& db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& Bind(int index, std::int64_t value);
    SqliteStatement& Bind(int index, const std::string& value);
    SqliteStatement& BindNull(int index);
    SqliteStatement& Bind(int index, const std::optional<std::int64_t>& value);
    // True while a row is there to read.
    bool Step();
    // Runs a statement that answers no row.
    void Run();
    void Reset();

    std::int64_t Int(int column) const;
    std::optional<std::int64_t> OptionalInt(int column) const;
    std::string Text(int column) const;

private:
    SqliteDb& db_;
    sqlite3_stmt* statement_ = nullptr;
};

// The core's path bytes (Windows-1252) as UTF-8, as SQLite's Windows layer wants them.
std::string Windows1252ToUtf8(const std::string& bytes);

}  // namespace tessarin
