// The log the core writes: the captions that change and every status text, the upload's
// outcome with the server's answer, the tally of each ping burst; never the password. And the
// configuration file named on the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "monitor/logged_view.h"
#include "monitor/main_form.h"
#include "monitor/window_texts.h"
#include "persistence/publication.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

constexpr IPv4Address Octets(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a | b << 8 | c << 16 | d << 24;
}
constexpr std::uint32_t kOnlineIf = 3;
constexpr IPv4Address kOnlineAddress = Octets(80, 128, 4, 17);
constexpr const char* kPassword = "s3cret pass";

ICMP_ECHO_REPLY EchoReply(IPv4Address address) {
    ICMP_ECHO_REPLY reply;
    reply.Address = address;
    reply.Status = 0;
    reply.RoundTripTime = 20;
    return reply;
}

// A process whose pings go through the ICMP library (answered inside the call), started with
// a configuration file that holds an FTP login.
struct Monitor : sim::SimProcess {
    explicit Monitor(std::string configFile = {}) : SimProcess(files), form(platform, icmp, recorder, std::move(configFile)) {
        sockets.hosts[sim::kDefaultServer] = HostEntry{4, {sim::kDefaultServerAddress}};
        files.files["/opt/tessarin/VarnConfig.cfg"] =
            std::string("[FTP_UserName    ]=tess\r\n[FTP_Password    ]=") + kPassword + "\r\n";
    }
    void StartOnline() {
        internet.connected = true;
        ipHelper.routes = {sim::SimIpHelper::DefaultRoute(kOnlineAddress, kOnlineIf)};
        ipHelper.interfaces[kOnlineIf] = {};
        toolkit.CreateMainWindow(form, MainWindowFixedTexts());
        ASSERT_TRUE(toolkit.errorBoxes.empty());
    }
    void NextTick() { toolkit.RunFor(toolkit.View().timerDeadline - kernel.ElapsedMs()); }
    std::vector<std::string>& Lines() { return eventLog.lines; }
    bool Logged(const std::string& line) {
        return std::find(Lines().begin(), Lines().end(), line) != Lines().end();
    }

    sim::SimFiles files;
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Library);
    NullRecorder recorder;
    MainForm form;
};

TEST(EventLog, TheConnectionFoundAtStartIsLoggedWithTheAddressAndTheUpload) {
    Monitor m;
    m.internet.lastResponse = "226 Transfer complete.";
    m.StartOnline();
    const std::vector<std::string>& lines = m.Lines();
    const auto found = std::find(lines.begin(), lines.end(), "Internetconnection found");
    ASSERT_NE(found, lines.end());
    ASSERT_GE(lines.end() - found, 4);
    EXPECT_EQ(found[1], "IP :  80.128.4.17");
    EXPECT_EQ(found[2], "since: 24.12.2026 at 09:30:15");
    EXPECT_EQ(found[3], "Upload of SERVER.TXT to upload.tessarin.invalid:21: arrived (226 Transfer complete.)");
}

TEST(EventLog, ACaptionIsLoggedWhenItChangesAndEveryStatusTextEachTime) {
    sim::SimMainView shown{MainWindowFixedTexts()};
    sim::SimEventLog log;
    LoggedView view(shown, log);
    view.SetCaption(Caption::BytesIn, "0 Bytes");  // what it shows at load: no change
    view.SetCaption(Caption::BytesIn, "12 Bytes");
    view.SetCaption(Caption::BytesIn, "12 Bytes");
    view.SetCaption(Caption::BytesOut, "12 Bytes");
    view.SetCaption(Caption::RateIn, "3 KBps");
    view.SetCaption(Caption::RateOut, "0 KBps");
    view.SetCaption(Caption::InternetAddress, "IP :  10.0.0.1");
    view.SetStatusText("Internetconnetion lost");
    view.SetStatusText("Internetconnetion lost");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"In: 12 Bytes", "Out: 12 Bytes", "Rate in: 3 KBps",
                                                   "IP :  10.0.0.1", "Internetconnetion lost",
                                                   "Internetconnetion lost"}));
    // Everything still reaches the window.
    EXPECT_EQ(shown.captions[Caption::BytesOut], "12 Bytes");
    EXPECT_EQ(shown.statusText, "Internetconnetion lost");
}

TEST(EventLog, TheUploadLineTellsWhetherItArrivedAndTheServersLastAnswer) {
    MonitorState state;
    state.ServerFileName = "SERVER.TXT";
    state.FTPServerAddress = "192.0.2.21";
    state.FTPServerPort = 2121;
    state.FTP_Password = kPassword;
    const struct {
        bool arrived;
        const char* answer;
        const char* line;
    } rows[] = {
        {true, "226 Transfer complete.", "arrived (226 Transfer complete.)"},
        {false, "530 Login incorrect.\r\n", "not arrived (530 Login incorrect.)"},
        {false, "", "not arrived (no answer)"},
        {false, "150 Ready\r\n451 Local error\r\n", "not arrived (451 Local error)"},
        {false, "530 bad password s3cret pass for tess", "not arrived (530 bad password *** for tess)"},
        {false, "550 odd\tname\x1b[2J", "not arrived (550 odd name [2J)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(UploadLogLine(state, row.arrived, row.answer),
                  std::string("Upload of SERVER.TXT to 192.0.2.21:2121: ") + row.line)
            << row.answer;
    }
}

TEST(EventLog, AFailedUploadIsLoggedAndShowsNoBox) {
    Monitor m;
    m.internet.putFails = true;
    m.internet.lastResponse = "553 Could not create file.";
    m.StartOnline();
    EXPECT_TRUE(m.Logged("Upload of SERVER.TXT to upload.tessarin.invalid:21: not arrived (553 Could not create file.)"));
    EXPECT_TRUE(m.toolkit.errorBoxes.empty());
}

TEST(EventLog, EachBurstEndsWithItsRepliesAndLossesPerTarget) {
    Monitor m;
    m.StartOnline();
    m.Lines().clear();
    // Targets 1.1.1.1 (slot 0) and 8.8.8.8 (slot 1); 8.8.8.8 never answers.
    m.toolkit.randomValues = {0, 1, 0, 1, 0};
    m.icmpLibrary.reply = EchoReply(Octets(1, 1, 1, 1));
    for (const std::uint32_t answers : {1u, 0u, 1u, 0u, 1u}) {
        m.icmpLibrary.replies = answers;
        m.NextTick();
    }
    ASSERT_EQ(m.form.State().PingsDue, 0);
    std::vector<std::string> bursts;
    for (const std::string& line : m.Lines()) {
        if (line.rfind("Ping burst:", 0) == 0) bursts.push_back(line);
    }
    EXPECT_EQ(bursts, (std::vector<std::string>{"Ping burst: 1.1.1.1 3 replies 0 lost, 8.8.8.8 0 replies 2 lost"}));
}

TEST(EventLog, ABurstCutShortByTheButtonIsTalliedAsFarAsItGot) {
    Monitor m;
    m.StartOnline();
    m.icmpLibrary.reply = EchoReply(Octets(1, 1, 1, 1));
    m.NextTick();
    m.Lines().clear();
    m.toolkit.ClickPingButton();
    EXPECT_EQ(m.Lines(), (std::vector<std::string>{"Ping burst: 1.1.1.1 1 replies 0 lost"}));
    m.toolkit.ClickPingButton();  // nothing sent since: nothing to tell
    EXPECT_EQ(m.Lines().size(), 1u);
}

TEST(EventLog, NoLineHoldsThePassword) {
    Monitor m;
    m.internet.lastResponse = std::string("230 welcome, ") + kPassword;
    m.StartOnline();
    ASSERT_EQ(m.form.State().FTP_Password, kPassword);
    m.internet.connected = false;  // a lost line, a dial, a second upload
    for (int i = 0; i < 5; ++i) m.NextTick();
    ASSERT_GT(m.Lines().size(), 5u);
    for (const std::string& line : m.Lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST(EventLog, EachLineCarriesItsLevel) {
    Monitor m;
    m.internet.putFails = true;
    m.internet.lastResponse = "553 Could not create file.";
    m.StartOnline();
    // A burst with a loss, the line lost, a dial that fails, then one that brings it back.
    m.toolkit.randomValues = {0, 1, 0, 1, 0};
    m.icmpLibrary.reply = EchoReply(Octets(1, 1, 1, 1));
    for (const std::uint32_t answers : {1u, 0u, 1u}) {
        m.icmpLibrary.replies = answers;
        m.NextTick();
    }
    m.internet.connected = false;
    m.internet.dialResult = 631;
    m.NextTick();
    m.internet.dialResult = 0;
    m.internet.lastResponse = "226 Transfer complete.";
    m.internet.putFails = false;
    for (int i = 0; i < 500 && !m.Logged("Internetconnection (re)established"); ++i) m.NextTick();
    m.toolkit.SetEventLog(m.eventLog);
    m.toolkit.ShowMessage("No ICMP available");
    const struct {
        const char* line;
        LogLevel level;
    } rows[] = {
        {"Bytes counted since: 24.12.2026 at 09:30:15", LogLevel::Info},
        {"Internetconnection found", LogLevel::Info},
        {"IP :  80.128.4.17", LogLevel::Info},
        {"since: 24.12.2026 at 09:30:15", LogLevel::Info},
        {"Upload of SERVER.TXT to upload.tessarin.invalid:21: not arrived (553 Could not create file.)", LogLevel::Error},
        {"pinging 1.1.1.1 ...", LogLevel::Debug},
        {"2: ping 1.1.1.1 in 20ms", LogLevel::Debug},
        {"ping failed", LogLevel::Debug},
        {"Ping burst: 1.1.1.1 2 replies 0 lost, 8.8.8.8 0 replies 1 lost", LogLevel::Warning},
        {"Internetconnetion lost", LogLevel::Warning},
        {"Dial of 'T-Online' begun", LogLevel::Info},
        {"Dial of 'T-Online' ended: failed, code 631", LogLevel::Info},
        {"unknown Error occured", LogLevel::Error},
        {"Dial of 'T-Online' ended: connected", LogLevel::Info},
        {"Internetconnection (re)established", LogLevel::Info},
        {"Upload of SERVER.TXT to upload.tessarin.invalid:21: arrived (226 Transfer complete.)", LogLevel::Info},
        {"No ICMP available", LogLevel::Error},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(m.Logged(row.line)) << row.line << "\n" << ::testing::PrintToString(m.Lines());
        EXPECT_EQ(m.eventLog.LevelOf(row.line), row.level) << row.line;
    }
    // Whatever changes every second is debug.
    for (std::size_t i = 0; i < m.Lines().size(); ++i) {
        const std::string& line = m.Lines()[i];
        if (line.rfind("In: ", 0) == 0 || line.rfind("Out: ", 0) == 0 || line.rfind("Rate ", 0) == 0) {
            EXPECT_EQ(m.eventLog.levels[i], LogLevel::Debug) << line;
        }
    }
}

TEST(EventLog, ABurstWithoutLossIsInfo) {
    const PingBursts::TargetTally whole{Octets(1, 1, 1, 1), 3, 3};
    const PingBursts::TargetTally lossy{Octets(8, 8, 8, 8), 3, 2};
    const PingBursts::TargetTally extra{Octets(9, 9, 9, 9), 1, 2};  // a late reply is no loss
    EXPECT_EQ(BurstLogLevel({whole}), LogLevel::Info);
    EXPECT_EQ(BurstLogLevel({whole, extra}), LogLevel::Info);
    EXPECT_EQ(BurstLogLevel({whole, lossy}), LogLevel::Warning);
}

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

TEST(ConfigFileOption, ANamedFileThatDoesNotExistIsMadeWithTheDefaultsAndTheFirstLineSaysSo) {
    const std::string path = "/var/lib/tessarin/VarnConfig.cfg";
    const std::string note = "Created the configuration file '" + path + "' with the defaults";
    const struct {
        const char* name;
        bool exists;
        bool writable;
        bool told;
    } rows[] = {
        {"missing", false, true, true},
        {"there", true, true, false},
        {"missing and not writable", false, false, false},  // the error tells instead
    };
    for (const auto& row : rows) {
        Monitor m;
        if (row.exists) m.files.files[path] = "[PingInterval    ]=60000\r\n";
        if (!row.writable) m.files.writeFailure = "Permission denied";
        NamedConfigFileLog log(m.eventLog, m.files, path);
        Platform platform{m.kernel, m.files, m.toolkit, m.internet, m.ipHelper, m.sockets, m.icmpLibrary, log};
        MainForm form(platform, m.icmp, m.recorder, path);
        m.internet.connected = true;
        m.ipHelper.routes = {sim::SimIpHelper::DefaultRoute(kOnlineAddress, kOnlineIf)};
        m.ipHelper.interfaces[kOnlineIf] = {};
        m.toolkit.CreateMainWindow(form, MainWindowFixedTexts());
        EXPECT_EQ(!m.Lines().empty() && m.Lines()[0] == note, row.told) << row.name;
        EXPECT_EQ(std::count(m.Lines().begin(), m.Lines().end(), note), row.told ? 1 : 0) << row.name;
        EXPECT_EQ(m.files.files.count(path), row.writable ? 1u : 0u) << row.name;
    }
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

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
