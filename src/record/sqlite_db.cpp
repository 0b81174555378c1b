#include "record/sqlite_db.h"

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <utility>

namespace tessarin {

namespace {

std::optional<RecordFileCalls> callsInUse;

// How often, in SQLite's virtual machine steps, a running statement looks at its time.
constexpr int kStepsBetweenLooks = 1000;

// The settings every connection runs with, and the value each must have: the defensive mode
// (no writable schema, no journal off, no shadow table writes), no trigger or view runs, and no
// function of the schema (a default, a check, an index's expression) may do more than compute.
constexpr int kSettings[][2] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
                                {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}};

#ifdef _WIN32
constexpr bool kUtf8FileNames = true;  // sqlite3_open_v2 reads the name as UTF-8 on Windows
#else
constexpr bool kUtf8FileNames = false;  // the bytes are the file's name
#endif

// Windows-1252's 0x80 to 0x9F; 0 where it has no character (which then stays as Latin-1).
constexpr char16_t kHighCodes[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                     0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

}  // namespace

std::string Windows1252ToUtf8(const std::string& bytes) {
    std::string out;
    for (const unsigned char byte : bytes) {
        char32_t code = byte;
        if (byte >= 0x80 && byte < 0xA0 && kHighCodes[byte - 0x80] != 0) code = kHighCodes[byte - 0x80];
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

void UseRecordFileCalls(const RecordFileCalls& calls) {
    sqlite3_vfs* posix = sqlite3_vfs_find("unix");
    if (posix == nullptr || posix->iVersion < 3 || posix->xSetSystemCall == nullptr) return;
    const std::pair<const char*, sqlite3_syscall_ptr> replaced[] = {
        {"open", reinterpret_cast<sqlite3_syscall_ptr>(calls.open)},
        {"readlink", reinterpret_cast<sqlite3_syscall_ptr>(calls.readlink)},
        {"unlink", reinterpret_cast<sqlite3_syscall_ptr>(calls.unlink)},
        {"fchmod", reinterpret_cast<sqlite3_syscall_ptr>(calls.fchmod)},
        {"fchown", reinterpret_cast<sqlite3_syscall_ptr>(calls.fchown)}};
    for (const auto& [name, call] : replaced) {
        if (call != nullptr && posix->xSetSystemCall(posix, name, call) != SQLITE_OK) {
            throw std::logic_error(std::string("SQLite has no system call named ") + name);
        }
    }
    callsInUse = calls;
}

const RecordFileCalls* RecordFileCallsInUse() { return callsInUse ? &*callsInUse : nullptr; }

SqliteError SqliteError::NotOurs(const std::string& message) {
    SqliteError error(SQLITE_NOTADB, message);
    error.notOurs_ = true;
    return error;
}

bool SqliteError::Damaged() const { return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB; }

bool SqliteError::TimedOut() const { return code_ == SQLITE_INTERRUPT; }

namespace {

// Why the platform's rule last refused a file to SQLite, cleared as it is read.
std::string TakeRefusal() {
    const RecordFileCalls* calls = RecordFileCallsInUse();
    return calls != nullptr && calls->takeRefusal != nullptr ? calls->takeRefusal() : std::string();
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path, OpenMode mode, std::chrono::milliseconds statementLimit)
    : statementLimit_(statementLimit) {
    const int flags = mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY
                                                  : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const std::string name = kUtf8FileNames ? Windows1252ToUtf8(path) : path;
    TakeRefusal();  // one left from an earlier connection is not this one's
    const int code = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        sqlite3_close(db_);
        db_ = nullptr;
        if (const std::string refusal = TakeRefusal(); !refusal.empty()) message += ": " + refusal;
        throw SqliteError(code & 0xFF, message);
    }
    sqlite3_extended_result_codes(db_, 0);
    for (const auto& [setting, wanted] : kSettings) {
        int now = -1;
        if (sqlite3_db_config(db_, setting, wanted, &now) != SQLITE_OK || now != wanted) {
            sqlite3_close(db_);
            db_ = nullptr;
            throw SqliteError(SQLITE_MISUSE, "this SQLite cannot run a file safely (setting " +
                                                 std::to_string(setting) + ")");
        }
    }
    sqlite3_progress_handler(db_, kStepsBetweenLooks, &SqliteDb::OnProgress, this);
}

SqliteDb::~SqliteDb() { sqlite3_close(db_); }

int SqliteDb::OnProgress(void* self) {
    return std::chrono::steady_clock::now() > static_cast<SqliteDb*>(self)->deadline_ ? 1 : 0;
}

void SqliteDb::StartStatement() {
    if (shared_) return;
    runningLimit_ = statementLimit_;
    deadline_ = std::chrono::steady_clock::now() + statementLimit_;
}

SqliteDb::TimeLimit::TimeLimit(SqliteDb& db, std::chrono::milliseconds limit) : db_(db) {
    db_.shared_ = true;
    db_.runningLimit_ = limit;
    db_.deadline_ = std::chrono::steady_clock::now() + limit;
}

SqliteDb::TimeLimit::~TimeLimit() { db_.shared_ = false; }

void SqliteDb::Throw(int code, std::string message) const {
    if ((code & 0xFF) == SQLITE_INTERRUPT) {
        message = "did not finish within " + std::to_string(runningLimit_.count()) + " ms";
    } else if (const std::string refusal = TakeRefusal(); !refusal.empty()) {
        message += ": " + refusal;
    }
    throw SqliteError(code & 0xFF, message);
}

void SqliteDb::Fail(int code) const { Throw(code, sqlite3_errmsg(db_)); }

void SqliteDb::Exec(const std::string& sql) {
    StartStatement();
    char* message = nullptr;
    const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        const std::string text = message != nullptr ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        Throw(code, text);
    }
}

SqliteStatement::SqliteStatement(SqliteDb& db, const std::string& sql) : db_(db) {
    db_.StartStatement();
    const int code = sqlite3_prepare_v2(db.Handle(), sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (code != SQLITE_OK) db_.Fail(code);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
    if (const int code = sqlite3_bind_int64(statement_, index, value); code != SQLITE_OK) db_.Fail(code);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, const std::string& value) {
    const int code = sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (code != SQLITE_OK) db_.Fail(code);
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    if (const int code = sqlite3_bind_null(statement_, index); code != SQLITE_OK) db_.Fail(code);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, const std::optional<std::int64_t>& value) {
    return value ? Bind(index, *value) : BindNull(index);
}

bool SqliteStatement::Step() {
    if (sqlite3_stmt_busy(statement_) == 0) db_.StartStatement();
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    sqlite3_reset(statement_);
    db_.Fail(code);
}

void SqliteStatement::Run() {
    while (Step()) {
    }
    Reset();
}

void SqliteStatement::Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

std::int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

std::optional<std::int64_t> SqliteStatement::OptionalInt(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text),
                                                         static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

}  // namespace tessarin
