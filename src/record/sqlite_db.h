#pragma once
// A thin owner of one SQLite connection and its statements. Every failure is a SqliteError
// with SQLite's primary result code, so a caller can tell a damaged file from a locked or a
// read-only one.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace tessarin {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    // The primary result code (SQLITE_CORRUPT, SQLITE_BUSY, ...).
    int Code() const { return code_; }
    // The file is damaged or not a database at all.
    bool Damaged() const;

private:
    int code_;
};

enum class OpenMode { ReadOnly, ReadWriteCreate };

class SqliteDb {
public:
    // `path` is the file's name in the core's bytes (Windows-1252); SQLite wants UTF-8 on
    // Windows, which the constructor hands it.
    SqliteDb(const std::string& path, OpenMode mode);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void Exec(const std::string& sql);
    sqlite3* Handle() const { return db_; }
    [[noreturn]] void Fail(int code) const;

private:
    sqlite3* db_ = nullptr;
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
