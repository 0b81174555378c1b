// The record's files and the metrics file under the files' rule, on the real file system: a
// shared folder another user can write, links that user planted where the database, its -wal or
// a folder on the way belong, a file of theirs in the record's place, and the modes the files
// are made with.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "file_contents.h"
#include "platform/linux/file_rule.h"
#include "platform/linux/public_file.h"
#include "platform/linux/record_file_calls.h"
#include "platform/sim/sim_event_log.h"
#include "platform/sim/sim_utc_clock.h"
#include "record/history_reader.h"
#include "record/history_recorder.h"
#include "record/history_store.h"
#include "record/local_time.h"
#include "record/sqlite_db.h"

namespace tessarin::linux_platform {
namespace {

using testing_netns::Contents;

constexpr uid_t kOtherUser = 65534;
// 2025-03-03 00:00:00 UTC.
constexpr std::int64_t kStart = 1740960000000;

bool IsLink(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

unsigned ModeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000;
}

class RecordFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files of other users";
        UseRecordFileCalls(RecordFileRule());
        char folder[] = "/tmp/tessarin-record-files-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        share_ = folder;
        // A folder anyone can write, as the configuration's folder may be; root's own elsewhere.
        ASSERT_EQ(chmod(share_.c_str(), 0777), 0);
        ASSERT_EQ(mkdir(Path("private").c_str(), 0700), 0);
        previousMask_ = umask(022);
    }
    void TearDown() override {
        if (share_.empty()) return;
        umask(previousMask_);
        std::system(("rm -rf '" + share_ + "'").c_str());
    }
    std::string Path(const std::string& name) const { return share_ + "/" + name; }
    void PlantLink(const std::string& target, const std::string& link, uid_t owner = kOtherUser) {
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
        ASSERT_EQ(lchown(link.c_str(), owner, owner), 0) << link;
    }
    // A minute of the record's life written to `path`, as the monitor's first minute does.
    void RunAMinute(const std::string& path) {
        HistoryStore store(path, zone_);
        HistoryRecorder recorder(store, clock_, zone_, log_);
        recorder.ProgramStarted();
        for (int second = 0; second < 60; ++second) {
            clock_.Advance(1000);
            recorder.Heartbeat();
        }
        recorder.Flush();
    }
    std::string Log() const {
        std::string all;
        for (const std::string& line : log_.lines) all += line + "\n";
        return all;
    }

    std::string share_;
    mode_t previousMask_ = 022;
    FixedTimeZone zone_{0};
    sim::SimUtcClock clock_{kStart};
    sim::SimEventLog log_;
};

// What SQLite itself opens goes through the rule, not only the record's look before it: a link
// of another user, as the database, in the folder on the way or as the -wal, and a file of
// theirs, are refused to SQLite with the reason, and nothing is made where they lead.
TEST_F(RecordFilesTest, SqliteNeverFollowsAPlantedLinkNorTakesAFileOfAnotherUser) {
    ASSERT_EQ(mkdir(Path("mine").c_str(), 0755), 0);
    PlantLink(Path("private/db"), Path("db"));
    PlantLink("private", Path("linked"));
    PlantLink(Path("private/wal"), Path("mine/wal.db-wal"));
    std::ofstream(Path("theirs.db")) << "";
    ASSERT_EQ(chown(Path("theirs.db").c_str(), kOtherUser, kOtherUser), 0);
    const struct {
        const char* name;
        const char* reason;
    } rows[] = {{"db", kForeignLink}, {"linked/db", kForeignLink}, {"mine/wal.db", kForeignLink},
                {"theirs.db", kForeignFile}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            SqliteDb db(Path(row.name), OpenMode::ReadWriteCreate);
            db.Exec("PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1)");
            ADD_FAILURE() << "opened";
        } catch (const SqliteError& error) {
            EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Path("private") + "')\"").c_str()), 0);
    EXPECT_EQ(Contents(Path("theirs.db")), "");
}

struct PlantedLinkCase {
    const char* name;
    bool targetThere;  // root's empty file where the link leads, or nothing yet
};

class PlantedRecordLinkTest : public RecordFilesTest, public ::testing::WithParamInterface<PlantedLinkCase> {};

// The history file is a link another user put in the shared folder: it is moved aside as a
// link, never followed, and a record of root's own starts in its place.
TEST_P(PlantedRecordLinkTest, IsMovedAsideUnfollowedAndAPrivateRecordStarted) {
    const std::string target = Path("private/x.db");
    if (GetParam().targetThere) std::ofstream(target) << "";
    const std::string path = Path(kHistoryFileName);
    PlantLink(target, path);
    RunAMinute(path);
    EXPECT_EQ(Exists(target), GetParam().targetThere);
    if (GetParam().targetThere) EXPECT_EQ(Contents(target), "");
    EXPECT_TRUE(IsLink(path + ".2025-03-03"));
    EXPECT_NE(Log().find("is not this program's record"), std::string::npos) << Log();
    EXPECT_NE(Log().find(kForeignLink), std::string::npos) << Log();
    EXPECT_FALSE(IsLink(path));
    EXPECT_EQ(ModeOf(path), 0600u);
    HistoryReader reader(path);
    EXPECT_EQ(reader.Samples(Span::Minute, 0, INT64_MAX).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Record, PlantedRecordLinkTest,
                         ::testing::Values(PlantedLinkCase{"ToAFileNotThere", false},
                                           PlantedLinkCase{"ToRootsEmptyFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A -wal another user planted beside the record, as a link to root's file or as a file of
// theirs: the record goes aside with it and a new one starts; root's file is never written.
TEST_F(RecordFilesTest, APlantedWalGoesAsideWithTheRecordAndIsNeverWritten) {
    const std::string path = Path(kHistoryFileName);
    RunAMinute(path);  // the record's own, closed: SQLite has removed its -wal
    ASSERT_FALSE(Exists(path + "-wal"));
    std::ofstream(Path("private/wal")) << "";
    PlantLink(Path("private/wal"), path + "-wal");
    RunAMinute(path);
    EXPECT_EQ(Contents(Path("private/wal")), "");
    EXPECT_TRUE(IsLink(path + ".2025-03-03-wal"));
    EXPECT_NE(Log().find(kForeignLink), std::string::npos) << Log();
    // What was recorded before is all in the file moved aside, once the planted link is gone.
    ASSERT_EQ(unlink((path + ".2025-03-03-wal").c_str()), 0);
    HistoryReader aside(path + ".2025-03-03");
    EXPECT_EQ(aside.Samples(Span::Minute, 0, INT64_MAX).size(), 1u);
    HistoryReader fresh(path);
    EXPECT_EQ(fresh.Samples(Span::Minute, 0, INT64_MAX).size(), 1u);
}

// A link of another user as a folder on the way: nothing is moved or made, the write fails
// with the reason, and the monitor goes on (one line in the log).
TEST_F(RecordFilesTest, AForeignLinkToTheFolderIsRefusedAndNothingIsMade) {
    PlantLink("private", Path("state"));
    RunAMinute(Path("state/") + kHistoryFileName);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Path("private") + "')\"").c_str()), 0);
    EXPECT_TRUE(IsLink(Path("state")));
    EXPECT_NE(Log().find("cannot write"), std::string::npos) << Log();
    EXPECT_NE(Log().find(kForeignLink), std::string::npos) << Log();
    EXPECT_EQ(Log().find("moved to"), std::string::npos) << Log();
}

// Each file of the record is private, whatever the umask: the database, its -wal and -shm
// while the program has it open, and a record an earlier version made readable by all.
TEST_F(RecordFilesTest, TheRecordsFilesArePrivate) {
    const std::string path = Path(kHistoryFileName);
    {
        HistoryStore store(path, zone_);
        HistoryBatch batch;
        batch.now = kStart;
        batch.events.push_back(EventRow{kStart, "start", {}, {}, {}, {}, {}});
        store.Write(batch);
        for (const char* name : {"", "-wal", "-shm"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ModeOf(path + name), 0600u);
        }
    }
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    RunAMinute(path);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_TRUE(log_.lines.empty()) << Log();
}

// The metrics file: a link of another user as its folder is refused and nothing is made there;
// in a folder of root's own it is readable by all, as the textfile collector needs.
TEST_F(RecordFilesTest, TheMetricsFileIsNeverWrittenThroughAPlantedFolderLink) {
    PlantLink("private", Path("textfile"));
    std::string reason;
    EXPECT_FALSE(ReplacePublicFile(Path("textfile/tessarind.prom"), "metrics\n", reason));
    EXPECT_NE(reason.find(kForeignLink), std::string::npos) << reason;
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Path("private") + "')\"").c_str()), 0);
    PlantLink("private", Path("roots"), 0);
    umask(077);
    EXPECT_TRUE(ReplacePublicFile(Path("roots/tessarind.prom"), "metrics\n", reason)) << reason;
    EXPECT_EQ(Contents(Path("private/tessarind.prom")), "metrics\n");
    EXPECT_EQ(ModeOf(Path("private/tessarind.prom")), 0644u);
}

}  // namespace
}  // namespace tessarin::linux_platform
