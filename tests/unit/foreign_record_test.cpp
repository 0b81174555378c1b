// A history file the program did not make: what a planted trigger or view does under the
// record's connection (nothing), the schema check that moves any other file aside, the record
// of an earlier version that is kept and stamped, and the time limit on every statement.
#include <filesystem>

#include "record_fixture.h"

namespace tessarin::testing {
namespace {

// A query that never ends by itself.
constexpr const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c";

std::int64_t Number(SqliteDb& db, const std::string& sql) {
    SqliteStatement select(db, sql);
    select.Step();
    return select.Int(0);
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SqliteLimits, AStatementThatRunsPastItsLimitIsStopped) {
    SqliteDb db(":memory:", OpenMode::ReadWriteCreate, std::chrono::milliseconds(200));
    try {
        db.Exec(kEndless);
        FAIL() << "the endless query ended";
    } catch (const SqliteError& error) {
        EXPECT_TRUE(error.TimedOut()) << error.what();
        EXPECT_STREQ(error.what(), "did not finish within 200 ms");
    }
    // The connection goes on: the next statement has a time of its own.
    EXPECT_EQ(Number(db, "SELECT 1 + 1"), 2);
}

TEST(SqliteLimits, ATransactionUnderOneLimitIsStoppedByItsLimit) {
    // Statements of their own would run for an hour: the transaction's limit is the one that acts.
    SqliteDb db(":memory:", OpenMode::ReadWriteCreate, std::chrono::hours(1));
    db.Exec("CREATE TABLE t(x)");
    SqliteDb::TimeLimit limit(db, std::chrono::milliseconds(200));
    db.Exec("BEGIN; INSERT INTO t VALUES(1)");
    SqliteStatement endless(db, kEndless);
    try {
        endless.Step();
        FAIL() << "the endless query ended";
    } catch (const SqliteError& error) {
        EXPECT_STREQ(error.what(), "did not finish within 200 ms");
    }
}

TEST(SqliteLimits, APlantedTriggerNeverRunsAndAPlantedViewCannotBeRead) {
    TempFolder folder;
    const std::string path = folder.File("planted.db");
    {
        SqliteDb db(path, OpenMode::ReadWriteCreate);
        db.Exec("CREATE TABLE events(t INTEGER); CREATE TABLE log(x INTEGER);"
                "CREATE TRIGGER planted AFTER INSERT ON events BEGIN INSERT INTO log VALUES(1); END;"
                "CREATE VIEW endless AS " + std::string(kEndless));
    }
    SqliteDb db(path, OpenMode::ReadWriteCreate);
    db.Exec("INSERT INTO events VALUES(1)");
    EXPECT_EQ(Number(db, "SELECT count(*) FROM events"), 1);
    EXPECT_EQ(Number(db, "SELECT count(*) FROM log"), 0);
    EXPECT_THROW(Number(db, "SELECT * FROM endless"), SqliteError);
}

struct PlantedCase {
    const char* name;
    bool ownSchema;     // the record's tables first
    const char* sql;    // then this
    const char* reason;  // what the log line says of it
};

class PlantedFileTest : public RecordTest, public ::testing::WithParamInterface<PlantedCase> {
protected:
    void Plant() {
        SqliteDb db(path, OpenMode::ReadWriteCreate);
        if (GetParam().ownSchema) CreateHistorySchema(db);
        db.Exec(GetParam().sql);
    }
};

// The record's first minute moves the file aside as it was and writes a new one; the history
// command refuses it at once, in every format, instead of running what it holds.
TEST_P(PlantedFileTest, IsMovedAsideUnrunAndANewRecordStarted) {
    Plant();
    const std::string planted = Bytes(path);
    EXPECT_THROW(HistoryReader reader(path), SqliteError);
    recorder->ProgramStarted();
    Run(60'000);
    const std::string aside = path + ".2025-03-03";
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(Bytes(aside), planted);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("is not this program's record"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find(GetParam().reason), std::string::npos) << log.lines[0];
    EXPECT_EQ(Samples(Span::Minute).size(), 1u);
    EXPECT_EQ(Events().size(), 1u);
    EXPECT_FALSE(recorder->WriteFailing());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlantedFileTest,
    ::testing::Values(
        PlantedCase{"EndlessTrigger", true,
                    "CREATE TABLE spin(x); CREATE TRIGGER spin AFTER INSERT ON events BEGIN INSERT INTO spin "
                    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c; END",
                    "the table 'spin'"},
        PlantedCase{"TriggerOnly", true,
                    "CREATE TRIGGER spin AFTER INSERT ON events BEGIN DELETE FROM samples; END", "the trigger 'spin'"},
        PlantedCase{"EndlessView", true,
                    "CREATE VIEW spin AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c",
                    "the view 'spin'"},
        PlantedCase{"SameNamesOtherColumns", false,
                    "CREATE TABLE targets(id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE events(t, kind);"
                    "CREATE TABLE bursts(t); CREATE TABLE samples(t); CREATE TABLE sample_pings(t)",
                    "the table 'bursts'"},
        PlantedCase{"AnotherProgram", false, "PRAGMA application_id = 1234", "application id 1234"},
        PlantedCase{"ANewerRecord", true, "PRAGMA user_version = 99", "newer version"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record stored before the file carried its stamp (id 0, version 0) is the record's own:
// kept with its rows, and stamped.
TEST_F(RecordTest, AnUnstampedRecordOfTheProgramsOwnIsKeptAndStamped) {
    {
        SqliteDb db(path, OpenMode::ReadWriteCreate);
        CreateHistorySchema(db);
        db.Exec("PRAGMA application_id = 0; PRAGMA user_version = 0;"
                "INSERT INTO events(t, kind) VALUES(" + std::to_string(kStart - 1000) + ", 'start')");
    }
    recorder->ProgramStarted();
    Run(60'000);
    EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    EXPECT_EQ(Events().size(), 2u);
    SqliteDb db(path, OpenMode::ReadOnly);
    EXPECT_EQ(Number(db, "PRAGMA application_id"), 0x54455353);
    EXPECT_EQ(Number(db, "PRAGMA user_version"), 1);
    EXPECT_EQ(CheckHistoryFile(db), HistoryFileHolds::Record);
}

}  // namespace
}  // namespace tessarin::testing
