// The start-up and close sequences of the main window, against the simulated platform: where
// the configuration is found, when it is written, and what a start-up error leaves running.
#include <gtest/gtest.h>

#include <memory>

#include "persistence/config_file.h"
#include "sim_fixture.h"
#include "logged_monitor.h"
#include "app/single_instance_guard.h"
#include "monitor/main_form.h"

namespace tessarin {
namespace {

using sim::SimFiles;

constexpr const char* kConfigPath = "/opt/tessarin/VarnConfig.cfg";

// One simulated process, with the mutexes and files of the machine it runs on.
struct Process : sim::SimProcess {
    Process(std::shared_ptr<sim::SimMutexNamespace> mutexes, SimFiles& files)
        : SimProcess(files, std::move(mutexes)) {}
};

class MainFormTest : public ::testing::Test {
protected:
    explicit MainFormTest(IcmpMode mode = IcmpMode::Unavailable) : icmp(IcmpFacility::ForTesting(mode)) {}
    void SetUp() override { Guard() = GuardUnit{}; }

    // Starts the window the way the program does, without running the loop.
    void Start() { process.toolkit.CreateMainWindow(form, MainWindowFixedTexts()); }

    std::string StoredFile() const { return files.files.at(kConfigPath); }

    SimFiles files;
    Process process{std::make_shared<sim::SimMutexNamespace>(), files};
    IcmpFacility icmp;
    testing::RecordingRecorder recorder;
    MainForm form{process.platform, icmp, recorder};
};

TEST_F(MainFormTest, FirstStartCreatesTheFileNextToTheExecutableAndShowsTheDefaults) {
    process.kernel.executablePath = "/opt/tessarin/tessarin";
    Start();

    ASSERT_EQ(files.files.count(kConfigPath), 1u);
    EXPECT_EQ(files.writes, 1);
    const std::string text = StoredFile();
    EXPECT_NE(text.find("[IntervalDuration]=1000\r\n"), std::string::npos);

    auto& view = process.toolkit.View();
    EXPECT_TRUE(process.toolkit.errorBoxes.empty());
    EXPECT_EQ(view.captions[Caption::TrafficSince], "since: 24.12.2026 at 09:30:15");
    EXPECT_EQ(view.captions[Caption::BytesIn], "0 Bytes");
    EXPECT_EQ(view.captions[Caption::BytesOut], "0 Bytes");
    EXPECT_EQ(view.gaugeMax[Gauge::In], 786432u);
    EXPECT_EQ(view.gaugeMax[Gauge::Out], 131072u);
    EXPECT_EQ(view.timerInterval, 1000u);
    EXPECT_TRUE(view.timerEnabled);
    EXPECT_EQ(view.left, 1024 - 176);
    EXPECT_EQ(view.top, 0);
    EXPECT_TRUE(view.ownerHidden);
    EXPECT_EQ(process.toolkit.randomizeCalls, 1);

    const MonitorState& s = form.State();
    EXPECT_EQ(s.ConfigFileName, kConfigPath);
    EXPECT_EQ(s.PingsDue, 3);
    EXPECT_EQ(s.LastInOctets, -1);
    EXPECT_EQ(s.LastOutOctets, -1);
    EXPECT_EQ(s.ServerStartDate, (DateValue{2026, 12, 24}));
    EXPECT_EQ(s.ServerStartTime, (TimeValue{9, 30, 15, 0}));
}

TEST_F(MainFormTest, ConfigurationIsFoundNextToTheExecutableWhereverThatIs) {
    process.kernel.executablePath = "/home/user/apps/tess/tessarin";
    Start();
    EXPECT_EQ(form.State().ConfigFileName, "/home/user/apps/tess/VarnConfig.cfg");
    EXPECT_EQ(files.files.count("/home/user/apps/tess/VarnConfig.cfg"), 1u);
}

TEST_F(MainFormTest, AnInstalledCopyKeepsItsFileInTheUsersSettingsFolder) {
    process.kernel.executablePath = "/usr/bin/tessarin";
    files.readOnlyFolders = {"/usr/bin/"};
    Start();
    EXPECT_EQ(form.State().ConfigFileName, "/home/user/.config/tessarin/VarnConfig.cfg");
    EXPECT_EQ(files.files.count("/home/user/.config/tessarin/VarnConfig.cfg"), 1u);
    EXPECT_EQ(files.files.count("/usr/bin/VarnConfig.cfg"), 0u);
}

TEST_F(MainFormTest, TheStartClearsWhatAnInterruptedSaveLeftBesideTheFile) {
    process.kernel.executablePath = "/opt/tessarin/tessarin";
    Start();
    EXPECT_EQ(files.leftoverCleanups, std::vector<std::string>{kConfigPath});
}

TEST_F(MainFormTest, AFileNextToAReadOnlyExecutableIsTheOneRead) {
    process.kernel.executablePath = "/opt/tessarin/tessarin";
    files.readOnlyFolders = {"/opt/tessarin/"};
    files.files[kConfigPath] = "[FTPServerAddress]=ftp.example.org\r\n";
    Start();
    EXPECT_EQ(form.State().ConfigFileName, kConfigPath);
    EXPECT_EQ(form.State().FTPServerAddress, "ftp.example.org");
    EXPECT_EQ(files.files.count("/home/user/.config/tessarin/VarnConfig.cfg"), 0u);
}

TEST_F(MainFormTest, WithoutASettingsFolderTheFileStaysNextToTheExecutable) {
    process.kernel.executablePath = "/usr/bin/tessarin";
    files.readOnlyFolders = {"/usr/bin/"};
    files.userConfigFolder.clear();
    Start();
    EXPECT_EQ(form.State().ConfigFileName, "/usr/bin/VarnConfig.cfg");
}

TEST_F(MainFormTest, ExistingFileIsUsedAndRewrittenOnlyAtCloseWithTheTotals) {
    files.files[kConfigPath] =
        "[IntervalDuration]=2000\r\n[IncomingTraffic ]=123456789012\r\n"
        "[OutgoingTraffic ]=-5\r\n[TrafficSinceDate]=01.02.2003\r\n"
        "[TrafficSinceTime]=04:05:06\r\n[IncomingDatarate]=1000\r\n";
    Start();
    auto& view = process.toolkit.View();
    EXPECT_EQ(files.writes, 0);
    EXPECT_EQ(view.timerInterval, 2000u);
    EXPECT_EQ(view.gaugeMax[Gauge::In], 1000u);
    EXPECT_EQ(view.captions[Caption::TrafficSince], "since: 01.02.2003 at 04:05:06");
    EXPECT_EQ(view.captions[Caption::BytesIn], "123456789012 Bytes");
    EXPECT_EQ(view.captions[Caption::BytesOut], "-5 Bytes");

    form.State().IncomingTraffic += 1000;
    ASSERT_TRUE(process.toolkit.RequestClose());
    EXPECT_EQ(files.writes, 1);
    EXPECT_NE(StoredFile().find("[IncomingTraffic ]=123456790012\r\n"), std::string::npos);
    EXPECT_NE(StoredFile().find("[OutgoingTraffic ]=-5\r\n"), std::string::npos);
    EXPECT_FALSE(view.timerEnabled);
}

// A monitor whose start finds the connection up and pings through a raw socket.
class OnlineStartTest : public MainFormTest {
protected:
    OnlineStartTest() : MainFormTest(IcmpMode::RawSocket) {}
    void SetUp() override {
        MainFormTest::SetUp();
        process.internet.connected = true;
        process.ipHelper.routes = {sim::SimIpHelper::DefaultRoute(sim::kOnlineAddress, sim::kOnlineIf)};
        process.ipHelper.interfaces[sim::kOnlineIf] = {0, 0};
    }
};

TEST_F(OnlineStartTest, AMalformedNumberIsReportedOnceAndTheMonitorRunsWithItsDefault) {
    files.files[kConfigPath] =
        "[IncomingTraffic ]=77\r\n[IntervalDuration]=21x\r\n[OutgoingTraffic ]=99\r\n";
    Start();

    ASSERT_EQ(process.toolkit.errorBoxes.size(), 1u);
    EXPECT_EQ(process.toolkit.errorBoxes[0],
              "/opt/tessarin/VarnConfig.cfg, line 2, IntervalDuration: '21x' is not a valid integer "
              "value; the next save writes 1000");
    // The read went past the line, and the start-up ran to its end.
    const MonitorState& s = form.State();
    EXPECT_EQ(s.IncomingTraffic, 77);
    EXPECT_EQ(s.OutgoingTraffic, 99);
    auto& view = process.toolkit.View();
    EXPECT_EQ(view.captions[Caption::BytesIn], "77 Bytes");
    EXPECT_EQ(view.timerInterval, 1000u);
    EXPECT_TRUE(view.timerEnabled);
    EXPECT_TRUE(s.Connected);
    EXPECT_EQ(s.PingsDue, 3);
    // The monitor runs: a tick meters and pings, and no further box comes.
    const int ifEntries = process.ipHelper.ifEntryCalls;  // the announcement named the interface
    process.toolkit.RunFor(1000);
    EXPECT_EQ(process.ipHelper.ifEntryCalls - ifEntries, 1);
    EXPECT_EQ(process.sockets.sent.size(), 1u);
    EXPECT_EQ(process.toolkit.errorBoxes.size(), 1u);
    // The close writes what the box said it would, and keeps the rest of the user's values.
    EXPECT_TRUE(process.toolkit.RequestClose());
    EXPECT_EQ(files.writes, 1);
    EXPECT_NE(StoredFile().find("[IntervalDuration]=1000\r\n"), std::string::npos);
    EXPECT_NE(StoredFile().find("[IncomingTraffic ]=77\r\n"), std::string::npos);
    EXPECT_NE(StoredFile().find("[OutgoingTraffic ]=99\r\n"), std::string::npos);
}

TEST_F(OnlineStartTest, AFirstCheckThatFailsTooSharesTheOneBox) {
    files.files[kConfigPath] = "[FTPServerPort   ]=21x\r\n";
    process.internet.connected = false;  // the first check dials, and the dial fails
    process.internet.onDial = [] { throw std::runtime_error("dialer crashed"); };
    Start();

    ASSERT_EQ(process.toolkit.errorBoxes.size(), 1u);
    const std::string& box = process.toolkit.errorBoxes[0];
    EXPECT_EQ(box.find("/opt/tessarin/VarnConfig.cfg, line 1, FTPServerPort: '21x' is not a valid "
                       "integer value; the next save writes 21\n"),
              0u)
        << box;
    EXPECT_NE(box.find("\ndialer crashed"), std::string::npos) << box;
    EXPECT_TRUE(process.toolkit.View().timerEnabled);
    EXPECT_EQ(form.State().PingsDue, 3);
}

TEST_F(MainFormTest, UnreadableFileIsKeptAsItWasToo) {
    files.files[kConfigPath] = "[IncomingTraffic ]=77\r\n";
    files.readFailure = "Permission denied";
    Start();
    ASSERT_EQ(process.toolkit.errorBoxes.size(), 1u);
    EXPECT_NE(process.toolkit.errorBoxes[0].find("Permission denied"), std::string::npos);
    files.readFailure.clear();
    process.toolkit.EndSession();
    EXPECT_EQ(files.writes, 0);
}

TEST_F(MainFormTest, FileThatCannotBeCreatedAtFirstStartIsReportedAndTriedAgainAtClose) {
    files.writeFailure = "Read-only file system";
    Start();
    ASSERT_EQ(process.toolkit.errorBoxes.size(), 1u);
    EXPECT_NE(process.toolkit.errorBoxes[0].find(kConfigPath), std::string::npos);
    EXPECT_FALSE(process.toolkit.View().timerEnabled);
    files.writeFailure.clear();
    EXPECT_TRUE(process.toolkit.RequestClose());
    EXPECT_EQ(files.writes, 1);
}

TEST_F(MainFormTest, FailedSaveAtCloseKeepsTheWindowOpenUntilASaveWorks) {
    Start();
    files.writeFailure = "No space left on device";
    EXPECT_FALSE(process.toolkit.RequestClose());
    ASSERT_EQ(process.toolkit.errorBoxes.size(), 1u);
    EXPECT_NE(process.toolkit.errorBoxes[0].find("No space left on device"), std::string::npos);
    EXPECT_TRUE(process.toolkit.WindowOpen());
    EXPECT_TRUE(process.toolkit.View().timerEnabled);

    EXPECT_FALSE(process.toolkit.RequestClose());  // each attempt runs the sequence again
    EXPECT_EQ(process.toolkit.errorBoxes.size(), 2u);
    files.writeFailure.clear();
    EXPECT_TRUE(process.toolkit.RequestClose());
    EXPECT_FALSE(process.toolkit.WindowOpen());
}

TEST_F(MainFormTest, AFileThatCanNeverBeWrittenLetsTheUserCloseAnyway) {
    Start();
    files.writeFailure = "Is a directory";
    EXPECT_FALSE(process.toolkit.RequestClose());  // keeping the window is the default
    ASSERT_EQ(process.toolkit.closeQuestions.size(), 1u);
    EXPECT_NE(process.toolkit.closeQuestions[0].find("Is a directory"), std::string::npos);
    EXPECT_TRUE(process.toolkit.WindowOpen());

    process.toolkit.closeAnyway = true;
    EXPECT_TRUE(process.toolkit.RequestClose());
    EXPECT_FALSE(process.toolkit.WindowOpen());
    EXPECT_FALSE(process.toolkit.View().timerEnabled);
    EXPECT_EQ(files.writes, 1);  // only the first start's
}

// The file a run keeps up to date while it counts, so a kill or a crash loses at most a minute.
class FreshFileTest : public MainFormTest {
protected:
    FreshFileTest() : MainFormTest(IcmpMode::RawSocket) {}
    void SetUp() override {
        MainFormTest::SetUp();
        process.internet.connected = true;
        process.ipHelper.routes = {sim::SimIpHelper::DefaultRoute(sim::kOnlineAddress, sim::kOnlineIf)};
        process.ipHelper.interfaces[sim::kOnlineIf] = {0, 0};
        Start();
        ASSERT_EQ(files.writes, 1);
        // No bursts, so the error counts stay as they are.
        form.State().PingsDue = 0;
        form.State().PingInterval = 100000000;
    }
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            process.toolkit.RunFor(process.toolkit.View().timerDeadline - process.kernel.ElapsedMs());
        }
    }
    void Receive(std::uint32_t total) { process.ipHelper.interfaces[sim::kOnlineIf] = {total, 0}; }
};

TEST_F(FreshFileTest, ChangedTotalsAreWrittenOnceAMinute) {
    Ticks(1);
    Receive(500);
    Ticks(58);
    EXPECT_EQ(files.writes, 1);
    Ticks(1);
    EXPECT_EQ(files.writes, 2);
    EXPECT_NE(StoredFile().find("[IncomingTraffic ]=500\r\n"), std::string::npos);
    Ticks(60);  // nothing changed since
    EXPECT_EQ(files.writes, 2);
    Receive(900);
    Ticks(60);
    EXPECT_EQ(files.writes, 3);
    EXPECT_NE(StoredFile().find("[IncomingTraffic ]=900\r\n"), std::string::npos);
}

TEST_F(FreshFileTest, AFileTheUserEditedMeanwhileIsLeftToTheClose) {
    files.files[kConfigPath] += "# my note\r\n";
    Ticks(1);
    Receive(500);
    Ticks(120);
    EXPECT_EQ(files.writes, 1);
    EXPECT_NE(StoredFile().find("# my note"), std::string::npos);
    EXPECT_TRUE(process.toolkit.RequestClose());  // the close writes as it always did
    EXPECT_EQ(files.writes, 2);
}

TEST_F(FreshFileTest, AFailedRefreshIsTriedAgainWithoutABox) {
    Ticks(1);
    Receive(500);
    files.writeFailure = "No space left on device";
    Ticks(61);
    EXPECT_TRUE(process.toolkit.errorBoxes.empty());
    files.writeFailure.clear();
    Ticks(60);
    EXPECT_EQ(files.writes, 2);
}

TEST_F(MainFormTest, SessionEndSavesTheTotalsCountedSinceTheStart) {
    Start();
    form.State().OutgoingTraffic = 4242;
    process.toolkit.EndSession();
    EXPECT_EQ(files.writes, 2);
    EXPECT_NE(StoredFile().find("[OutgoingTraffic ]=4242\r\n"), std::string::npos);
    EXPECT_FALSE(process.toolkit.View().timerEnabled);
}

TEST_F(MainFormTest, PingButtonAsksForNineReplies) {
    Start();
    form.State().PingsDue = 2;
    process.toolkit.ClickPingButton();
    EXPECT_EQ(form.State().PingsDue, 9);
}

// ---- a configuration file named on the command line, and a report that cannot be written ------

using Monitor = sim::LoggingMonitor;
using sim::kOnlineAddress;
using sim::kOnlineIf;

TEST(ConfigFileOption, TheNamedFileIsReadAndWrittenInPlaceOfTheUsualOne) {
    Monitor m("/var/lib/tessarin/VarnConfig.cfg");
    m.files.files["/var/lib/tessarin/VarnConfig.cfg"] = "[PingInterval    ]=60000\r\n";
    m.StartOnline();
    EXPECT_EQ(m.form.State().ConfigFileName, "/var/lib/tessarin/VarnConfig.cfg");
    EXPECT_EQ(m.form.State().PingInterval, 60000u);
    m.toolkit.RequestClose();
    EXPECT_NE(m.files.files["/var/lib/tessarin/VarnConfig.cfg"].find("[PingInterval    ]=60000\r\n"),
              std::string::npos);
    // The file next to the executable is left as it was.
    EXPECT_EQ(m.files.files["/opt/tessarin/VarnConfig.cfg"].find("[PingInterval"), std::string::npos);
}

TEST(StartUp, AReportThatCannotBeWrittenAtStartLeavesTheMonitorRunning) {
    Monitor m;
    m.files.files["/opt/tessarin/VarnConfig.cfg"] = "[PingInterval    ]=3000\r\n";
    m.files.failingPaths["SERVER.TXT"] = "Is a directory";
    m.internet.connected = true;
    m.ipHelper.routes = {sim::SimIpHelper::DefaultRoute(kOnlineAddress, kOnlineIf)};
    m.ipHelper.interfaces[kOnlineIf] = {};
    m.toolkit.CreateMainWindow(m.form, MainWindowFixedTexts());
    ASSERT_EQ(m.toolkit.errorBoxes.size(), 1u);
    EXPECT_NE(m.toolkit.errorBoxes[0].find("Is a directory"), std::string::npos);
    EXPECT_TRUE(m.toolkit.View().timerEnabled);
    EXPECT_TRUE(m.form.State().Connected);
    EXPECT_TRUE(m.internet.ftpCalls.empty());

    // Still not writable: the connection is metered and pinged, its error not repeated.
    for (int i = 0; i < 4; ++i) m.NextTick();
    EXPECT_EQ(m.toolkit.errorBoxes.size(), 1u);
    EXPECT_FALSE(m.icmpLibrary.echoes.empty());
    EXPECT_TRUE(m.internet.ftpCalls.empty());

    // Writable again: the next connection, a redial here, writes the report and uploads it.
    m.files.failingPaths.clear();
    m.internet.connected = false;
    m.NextTick();
    EXPECT_TRUE(m.Logged("Internetconnection (re)established"));
    EXPECT_TRUE(m.form.State().Connected);
    EXPECT_EQ(m.files.files.count("SERVER.TXT"), 1u);
    EXPECT_FALSE(m.internet.ftpCalls.empty());
    EXPECT_EQ(m.toolkit.errorBoxes.size(), 1u);
}

}  // namespace
}  // namespace tessarin
