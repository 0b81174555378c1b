// VarnConfig.cfg against the simulated platform: the line splitter, the default file byte for
// byte, the round trip, the reader's edge cases and the I/O failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "persistence/config_file.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_icmp.h"
#include "platform/sim/sim_network.h"
#include "platform/sim/sim_toolkit.h"
#include "base/errors.h"
#include "state/monitor_state.h"

namespace tessarin {
namespace {

using sim::SimFiles;
using sim::SimKernel;
using sim::SimToolkit;

constexpr const char* kPath = "/opt/tessarin/VarnConfig.cfg";

// Lines joined with CR LF, each one ended by it, as the writer does.
std::string CrLf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

std::vector<std::pair<std::string, std::uint16_t>> TargetsInUse(const MonitorState& state) {
    std::vector<std::pair<std::string, std::uint16_t>> targets;
    for (std::size_t i = 0; i < state.PingTargetCount; ++i) {
        targets.emplace_back(AddrToStr(state.PingTargets[i].Address), state.PingTargets[i].Errors);
    }
    return targets;
}

void ExpectSameSettings(const MonitorState& actual, const MonitorState& expected) {
    EXPECT_EQ(actual.ServerFileName, expected.ServerFileName);
    EXPECT_EQ(actual.ISP_SystemeName, expected.ISP_SystemeName);
    EXPECT_EQ(actual.IntervalDuration, expected.IntervalDuration);
    EXPECT_EQ(actual.PingInterval, expected.PingInterval);
    EXPECT_EQ(actual.FTPServerAddress, expected.FTPServerAddress);
    EXPECT_EQ(actual.FTPServerPort, expected.FTPServerPort);
    EXPECT_EQ(actual.FTP_UserName, expected.FTP_UserName);
    EXPECT_EQ(actual.FTP_Password, expected.FTP_Password);
    EXPECT_EQ(actual.StatisticLines, expected.StatisticLines);
    EXPECT_EQ(actual.OutgoingDatarate, expected.OutgoingDatarate);
    EXPECT_EQ(actual.IncomingDatarate, expected.IncomingDatarate);
    EXPECT_EQ(actual.OutgoingTraffic, expected.OutgoingTraffic);
    EXPECT_EQ(actual.IncomingTraffic, expected.IncomingTraffic);
    EXPECT_EQ(actual.TrafficSinceDate, expected.TrafficSinceDate);
    EXPECT_EQ(actual.TrafficSinceTime, expected.TrafficSinceTime);
    EXPECT_EQ(TargetsInUse(actual), TargetsInUse(expected));
}

// One simulated machine with the configuration file at kPath. The clock stands at
// 24.12.2026 09:30:15 until a test moves it.
class ConfigFileTest : public ::testing::Test {
protected:
    ConfigFileTest() { state.ConfigFileName = kPath; }

    // A state as the main window has it before reading: the defaults.
    MonitorState Defaults() {
        MonitorState fresh;
        fresh.ConfigFileName = kPath;
        LoadDefaultSettings(fresh, platform);
        return fresh;
    }

    // The defaults, then the file holding `bytes` read over them.
    MonitorState Read(const std::string& bytes) {
        MonitorState read = Defaults();
        files.files[kPath] = bytes;
        ReadConfigFile(read, platform);
        return read;
    }

    std::string Written(const MonitorState& from) {
        WriteConfigFile(from, platform);
        return files.files.at(kPath);
    }

    SimKernel kernel;
    SimFiles files;
    SimToolkit toolkit{kernel};
    sim::SimInternet internet;
    sim::SimIpHelper ipHelper;
    sim::SimSockets sockets{toolkit};
    sim::SimIcmpLibrary icmpLibrary;
    Platform platform{kernel, files, toolkit, internet, ipHelper, sockets, icmpLibrary};
    MonitorState state;
};

TEST(SplitConfigLine, SplitsAtTheFirstSeparatorAfterTheFirstCharacter) {
    const std::string longKey = "[ThisKeyIsLongerThan24Chars]";
    const struct {
        std::string line;
        char separator;
        int result;
        std::string key;
        std::string value;
    } rows[] = {
        {"", '=', -2, "", ""},
        {"#", '=', 1, "", ""},
        {"#[ServerFileName  ]=x", '=', 1, "", ""},
        {"=abc", '=', -1, "", ""},
        {"=", '=', -1, "", ""},
        {"abc", '=', -1, "", ""},
        {"==x", '=', 0, "=", "x"},  // a separator in the first place belongs to the key
        {"k=", '=', 0, "k", ""},
        {"k=a=b", '=', 0, "k", "a=b"},
        {" key = value ", '=', 0, " key ", " value "},
        {longKey + "=v=w", '=', 0, longKey.substr(0, 24), "v=w"},
        {"1.2.3.4;7", ';', 0, "1.2.3.4", "7"},
        {"1.2.3.4;", ';', 0, "1.2.3.4", ""},
        {";7", ';', -1, "", ""},
        {"a=b", ';', -1, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("'" + row.line + "'");
        std::string key = "unset";
        std::string value = "unset";
        const SplitResult result = SplitConfigLine(row.line, row.separator, key, value);
        ASSERT_EQ(static_cast<int>(result), row.result);
        if (result != SplitResult::Found) continue;  // key and value mean nothing otherwise
        EXPECT_EQ(key, row.key);
        EXPECT_EQ(value, row.value);
    }
}

TEST_F(ConfigFileTest, TheDefaultFileIsWrittenByteForByte) {
    const std::string rule =
        "-----------------------------------------------------------------";
    const std::string expected = CrLf({
        "#Salvanderis Internetsecurity and Tessarin V2.0",
        "#automatic created configfile, last change: 24.12.2026 at 09:30:15",
        "[ServerFileName  ]=SERVER.TXT",
        "[ISP_SystemeName ]=T-Online",
        "[IntervalDuration]=1000",
        "[PingInterval    ]=180000",
        "#FTP-Server Information for uploading the Server-Statistics...",
        "[FTPServerAddress]=upload.tessarin.invalid",
        "[FTPServerPort   ]=21",
        "[FTP_UserName    ]=.",
        "[FTP_Password    ]=*",
        "[StatisticTXTLine]=orvandelith`s Internet Tessarin 2.0 IP-publication",
        "[StatisticTXTLine]=" + rule,
        "[StatisticTXTLine]=Serverstart  : __DATE__ at __TIME__",
        "[StatisticTXTLine]=Serverver.   : 2.0.2.6 beta",
        "[StatisticTXTLine]=",
        "[StatisticTXTLine]=TrafficCount : since __TDTE__ at __TTME__",
        "[StatisticTXTLine]=incomed Bytes: __INTR__",
        "[StatisticTXTLine]=outgone Bytes: __OUTR__",
        "[StatisticTXTLine]=",
        "[StatisticTXTLine]=LocalAreaIP  : __ETH1__",
        "[StatisticTXTLine]=LocalINetIP  : __ETH0__",
        "[StatisticTXTLine]=InternetIP   : __INET__ (since __IDTE__ at __ITME__)",
        "[StatisticTXTLine]=Services     : Orvandelith WLAN Authorisationserver",
        "[StatisticTXTLine]=" + rule,
        "[StatisticTXTLine]=(orvandelith-subnet WLAN <--> LAN)                          by "
        "orvandelith",
        "#Information for real Internet-Datarate in case of asyncronosy",
        "#all Datarates are given in full Bits per second",
        "[OutgoingDatarate]=131072",
        "[IncomingDatarate]=786432",
        "#protokolls InternetTraffik in Bytes with following Data",
        "[OutgoingTraffic ]=0",
        "[IncomingTraffic ]=0",
        "[TrafficSinceDate]=24.12.2026",
        "[TrafficSinceTime]=09:30:15",
        "#IP-Address List and Number of occured Errors...",
        "[PingIPListEntry ]=1.1.1.1;0",
        "[PingIPListEntry ]=8.8.8.8;0",
        "[PingIPListEntry ]=9.9.9.9;0",
    });
    LoadDefaultSettings(state, platform);
    EXPECT_EQ(Written(state), expected);
}

TEST_F(ConfigFileTest, LineTwoTakesTheClockAtWritingAndTheTrafficStartTheClockAtDefaults) {
    LoadDefaultSettings(state, platform);
    kernel.AdvanceClock((24 * 3600 + 65) * 1000ull);
    const std::string text = Written(state);
    EXPECT_NE(text.find("\r\n#automatic created configfile, last change: 25.12.2026 at "
                        "09:31:20\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n[TrafficSinceDate]=24.12.2026\r\n[TrafficSinceTime]=09:30:15\r\n"),
              std::string::npos);
}

TEST_F(ConfigFileTest, TheDefaultsRoundTrip) {
    LoadDefaultSettings(state, platform);
    const std::string first = Written(state);

    // The reader's own defaults carry a later traffic start, so the file must supply it.
    kernel.SetLocalTime(2027, 1, 2, 3, 4, 5);
    MonitorState reread = Defaults();
    ReadConfigFile(reread, platform);
    ExpectSameSettings(reread, state);

    kernel.SetLocalTime(2026, 12, 24, 9, 30, 15);
    EXPECT_EQ(Written(reread), first);
}

TEST_F(ConfigFileTest, NonDefaultSettingsRoundTrip) {
    LoadDefaultSettings(state, platform);
    state.ServerFileName = "C:\\Reports\\server stats.txt";
    state.ISP_SystemeName = "M\xFCnchen DSL";  // Windows-1252 bytes pass unchanged
    state.IntervalDuration = 4294967295u;
    state.PingInterval = 2147483648u;
    state.FTPServerAddress = "192.0.2.10";
    state.FTPServerPort = 65535;
    state.FTP_UserName = "user@example";
    state.FTP_Password = " pass word ";
    state.StatisticLines = {"first", "", "a=b;c", ""};
    state.OutgoingDatarate = 0;
    state.IncomingDatarate = 4000000000u;
    state.OutgoingTraffic = -5;
    state.IncomingTraffic = 123456789012;
    state.TrafficSinceDate = "01.01.1900";
    state.TrafficSinceTime = "12:00:00";
    state.PingTargetCount = 2;
    state.PingTargets[0] = PingTarget{StrToAddr("10.0.0.255"), 65535};
    state.PingTargets[1] = PingTarget{StrToAddr("192.168.0.1"), 7};

    const std::string text = Written(state);
    for (const char* line : {"\r\n[IntervalDuration]=4294967295\r\n",
                             "\r\n[FTP_Password    ]= pass word \r\n",
                             "\r\n[StatisticTXTLine]=\r\n",
                             "\r\n[OutgoingTraffic ]=-5\r\n",
                             "\r\n[IncomingTraffic ]=123456789012\r\n",
                             "\r\n[PingIPListEntry ]=10.0.0.255;65535\r\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    MonitorState reread = Defaults();
    ReadConfigFile(reread, platform);
    ExpectSameSettings(reread, state);
    EXPECT_EQ(Written(reread), text);
}

TEST_F(ConfigFileTest, AnEmptyTemplateListWritesNoTemplateLinesAndReadsBackEmpty) {
    LoadDefaultSettings(state, platform);
    state.StatisticLines.clear();
    const std::string text = Written(state);
    EXPECT_EQ(text.find("[StatisticTXTLine]"), std::string::npos);
    EXPECT_TRUE(Read(text).StatisticLines.empty());
}

TEST_F(ConfigFileTest, TextSettingsAreReadAsTheLineHoldsThem) {
    const std::string prefix = "[ServerFileName  ]=";  // 19 characters
    const struct {
        const char* name;
        std::string file;
        std::string MonitorState::*field;
        std::string expected;
    } rows[] = {
        {"plain", CrLf({"[ServerFileName  ]=a.txt"}), &MonitorState::ServerFileName, "a.txt"},
        {"key without padding", CrLf({"[ServerFileName]=a.txt"}), &MonitorState::ServerFileName,
         "SERVER.TXT"},
        {"key in other case", CrLf({"[serverfilename  ]=a.txt"}),
         &MonitorState::ServerFileName, "SERVER.TXT"},
        {"blank before the separator", CrLf({"[ServerFileName  ] =a.txt"}),
         &MonitorState::ServerFileName, "SERVER.TXT"},
        {"commented out", CrLf({"#[ServerFileName  ]=a.txt"}), &MonitorState::ServerFileName,
         "SERVER.TXT"},
        {"no separator", CrLf({"[ServerFileName  ]a.txt"}), &MonitorState::ServerFileName,
         "SERVER.TXT"},
        {"leading blank kept", CrLf({"[ServerFileName  ]= a.txt "}),
         &MonitorState::ServerFileName, " a.txt "},
        {"value with separator", CrLf({"[ServerFileName  ]=a=b.txt"}),
         &MonitorState::ServerFileName, "a=b.txt"},
        {"empty value", CrLf({"[ServerFileName  ]="}), &MonitorState::ServerFileName, ""},
        {"later line wins", CrLf({"[ServerFileName  ]=a.txt", "[ServerFileName  ]=b.txt"}),
         &MonitorState::ServerFileName, "b.txt"},
        {"LF only", "[ISP_SystemeName ]=Dial\n[ServerFileName  ]=a.txt\n",
         &MonitorState::ServerFileName, "a.txt"},
        {"CR LF", "[ServerFileName  ]=a.txt\r\n[ISP_SystemeName ]=Dial\r\n",
         &MonitorState::ServerFileName, "a.txt"},
        {"last line without end", "#c\r\n[ServerFileName  ]=a.txt",
         &MonitorState::ServerFileName, "a.txt"},
        {"254 characters", CrLf({prefix + std::string(235, 'x')}), &MonitorState::ServerFileName,
         std::string(235, 'x')},
        {"254 characters LF only", prefix + std::string(235, 'x') + "\n",
         &MonitorState::ServerFileName, std::string(235, 'x')},
        {"255 characters ignored", CrLf({prefix + std::string(236, 'x')}),
         &MonitorState::ServerFileName, "SERVER.TXT"},
        {"long comment", CrLf({"#" + std::string(2000, '='), "[ServerFileName  ]=a.txt"}),
         &MonitorState::ServerFileName, "a.txt"},
        {"date cut to 16", CrLf({"[TrafficSinceDate]=0123456789abcdefXYZ"}),
         &MonitorState::TrafficSinceDate, "0123456789abcdef"},
        {"time cut to 16", CrLf({"[TrafficSinceTime]=12:00:00 Uhr MEZ plus"}),
         &MonitorState::TrafficSinceTime, "12:00:00 Uhr MEZ"},
        {"password", CrLf({"[FTP_Password    ]=#not a comment"}), &MonitorState::FTP_Password,
         "#not a comment"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Read(row.file).*row.field, row.expected);
    }
}

TEST_F(ConfigFileTest, NumbersAreReadThroughTheIntegerConversions) {
    using Field = std::int64_t (*)(const MonitorState&);
    const Field port = [](const MonitorState& s) -> std::int64_t { return s.FTPServerPort; };
    const Field interval = [](const MonitorState& s) -> std::int64_t {
        return s.IntervalDuration;
    };
    const Field ping = [](const MonitorState& s) -> std::int64_t { return s.PingInterval; };
    const Field outRate = [](const MonitorState& s) -> std::int64_t {
        return s.OutgoingDatarate;
    };
    const Field inRate = [](const MonitorState& s) -> std::int64_t {
        return s.IncomingDatarate;
    };
    const Field outTotal = [](const MonitorState& s) { return s.OutgoingTraffic; };
    const Field inTotal = [](const MonitorState& s) { return s.IncomingTraffic; };
    const struct {
        const char* line;
        Field field;
        std::int64_t expected;
    } rows[] = {
        {"[FTPServerPort   ]=65557", port, 21},  // low 16 bits
        {"[FTPServerPort   ]=-1", port, 65535},
        {"[FTPServerPort   ]= +2121", port, 2121},
        {"[IntervalDuration]=4294967295", interval, 4294967295},
        {"[IntervalDuration]=-1", interval, 4294967295},
        {"[PingInterval    ]=2147483648", ping, 2147483648},
        {"[OutgoingDatarate]=0", outRate, 0},
        {"[IncomingDatarate]=3000000000", inRate, 3000000000},
        {"[IncomingTraffic ]=123456789012", inTotal, 123456789012},
        {"[OutgoingTraffic ]=-5", outTotal, -5},
        {"[OutgoingTraffic ]=", outTotal, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(row.field(Read(CrLf({row.line}))), row.expected);
    }
}

TEST_F(ConfigFileTest, TargetLinesFillTheTableFirstOfAnAddressWinning) {
    using Targets = std::vector<std::pair<std::string, std::uint16_t>>;
    const Targets builtIns = {{"1.1.1.1", 0}, {"8.8.8.8", 0}, {"9.9.9.9", 0}};
    const struct {
        const char* name;
        std::string file;
        Targets expected;
    } rows[] = {
        {"in file order", CrLf({"[PingIPListEntry ]=5.6.7.8;3", "[PingIPListEntry ]=1.2.3.4;0"}),
         {{"5.6.7.8", 3}, {"1.2.3.4", 0}}},
        {"count keeps its low 16 bits", CrLf({"[PingIPListEntry ]=1.2.3.4;65543"}),
         {{"1.2.3.4", 7}}},
        {"negative count", CrLf({"[PingIPListEntry ]=1.2.3.4;-1"}), {{"1.2.3.4", 65535}}},
        {"repeated address", CrLf({"[PingIPListEntry ]=7.7.7.7;7", "[PingIPListEntry ]=1.2.3.4;1",
                                   "[PingIPListEntry ]=7.7.7.7;9"}),
         {{"7.7.7.7", 7}, {"1.2.3.4", 1}}},
        {"repeated address spelt otherwise",
         CrLf({"[PingIPListEntry ]=7.7.7.7;7", "[PingIPListEntry ]= 7.7.7.263;9"}),
         {{"7.7.7.7", 7}}},
        {"text after the address", CrLf({"[PingIPListEntry ]=1.2.3.4.5;2"}), {{"1.2.3.4", 2}}},
        {"no ';' ignored", CrLf({"[PingIPListEntry ]=1.2.3.4", "[PingIPListEntry ]=5.6.7.8;1"}),
         {{"5.6.7.8", 1}}},
        {"only ignored target lines", CrLf({"[PingIPListEntry ]=1.2.3.4", "[PingIPListEntry ]=;3"}),
         builtIns},
        {"no target lines", CrLf({"[ServerFileName  ]=a.txt"}), builtIns},
        {"empty file", "", builtIns},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TargetsInUse(Read(row.file)), row.expected);
    }
}

TEST_F(ConfigFileTest, BuiltInTargetsClearTheErrorsOfAllSlots) {
    // Counts left in the free slots must not come back when the targets are installed.
    state = Defaults();
    for (auto& target : state.PingTargets) target.Errors = 99;
    files.files[kPath] = CrLf({"[ServerFileName  ]=a.txt"});
    ReadConfigFile(state, platform);
    ASSERT_EQ(state.PingTargetCount, 3);
    for (std::size_t i = 0; i < kPingTargetSlots; ++i) {
        EXPECT_EQ(state.PingTargets[i].Errors, 0) << i;
    }
}

TEST_F(ConfigFileTest, DistinctTargetsBeyondTheTableAreIgnored) {
    std::string file;
    for (int i = 0; i < 300; ++i) {
        file += "[PingIPListEntry ]=10." + std::to_string(i / 256) + "." +
                std::to_string(i % 256) + ".1;" + std::to_string(i) + "\r\n";
    }
    file += "[ServerFileName  ]=after.txt\r\n";
    state = Read(file);
    ASSERT_EQ(state.PingTargetCount, kPingTargetSlots);
    EXPECT_EQ(AddrToStr(state.PingTargets[0].Address), "10.0.0.1");
    EXPECT_EQ(AddrToStr(state.PingTargets[255].Address), "10.0.255.1");
    EXPECT_EQ(state.PingTargets[255].Errors, 255);
    EXPECT_EQ(state.ServerFileName, "after.txt");  // the lines after the surplus are still read
}

TEST_F(ConfigFileTest, AFileWithoutTemplateLinesLeavesTheTemplateEmpty) {
    state = Read(CrLf({"[ServerFileName  ]=a.txt"}));
    EXPECT_TRUE(state.StatisticLines.empty());

    state = Read(CrLf({"[StatisticTXTLine]=one", "[ServerFileName  ]=a.txt",
                       "[StatisticTXTLine]=", "[StatisticTXTLine]=three"}));
    EXPECT_EQ(state.StatisticLines, (std::vector<std::string>{"one", "", "three"}));
}

TEST_F(ConfigFileTest, AMalformedNumberTakesItsDefaultAndTheReadingGoesOn) {
    state = Defaults();
    files.files[kPath] = CrLf({
        "[ServerFileName  ]=before.txt",
        "[StatisticTXTLine]=first",
        "[IntervalDuration]=abc",
        "[ISP_SystemeName ]=after",
        "[StatisticTXTLine]=second",
        "[PingIPListEntry ]=5.6.7.8;2",
    });
    const ConfigRead read = ReadConfigFile(state, platform);
    EXPECT_EQ(read.bytes, files.files.at(kPath));
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_EQ(read.problems[0].line, 3u);
    EXPECT_EQ(read.problems[0].key, "[IntervalDuration]");
    EXPECT_EQ(read.problems[0].value, "abc");
    EXPECT_EQ(read.problems[0].reason, "'abc' is not a valid integer value");
    EXPECT_EQ(read.problems[0].saved, "1000");
    EXPECT_EQ(state.ServerFileName, "before.txt");
    EXPECT_EQ(state.IntervalDuration, 1000u);
    EXPECT_EQ(state.ISP_SystemeName, "after");
    EXPECT_EQ(state.StatisticLines, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(TargetsInUse(state), (std::vector<std::pair<std::string, std::uint16_t>>{{"5.6.7.8", 2}}));
}

TEST_F(ConfigFileTest, EachMalformedNumberNamesItsLineAndWhatTheSaveWrites) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::size_t line;
        const char* reason;
        const char* saved;  // and what the setting holds
    } rows[] = {
        {"port", {"[FTPServerPort   ]=21x"}, 1, "'21x' is not a valid integer value", "21"},
        {"ping interval", {"#", "[PingInterval    ]=1e5"}, 2, "'1e5' is not a valid integer value",
         "180000"},
        {"outgoing rate", {"[OutgoingDatarate]=-x"}, 1, "'-x' is not a valid integer value", "131072"},
        {"incoming rate", {"[IncomingDatarate]="}, 1, "'' is not a valid integer value", "786432"},
        {"an earlier good line gives way to the default",
         {"[IntervalDuration]=2000", "[IntervalDuration]=2s"}, 2, "'2s' is not a valid integer value",
         "1000"},
        {"a later good line has the last word", {"[FTPServerPort   ]=21x", "[FTPServerPort   ]=2121"}, 1,
         "'21x' is not a valid integer value", "2121"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        state = Defaults();
        std::string file;
        for (const auto& line : row.lines) file += line + "\r\n";
        files.files[kPath] = file;
        const auto problems = ReadConfigFile(state, platform).problems;
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].line, row.line);
        EXPECT_EQ(problems[0].reason, row.reason);
        EXPECT_EQ(problems[0].saved, row.saved);
        // What the box says the save writes is what it writes.
        EXPECT_NE(Written(state).find("\r\n" + problems[0].key + "=" + row.saved + "\r\n"),
                  std::string::npos);
    }
}

TEST_F(ConfigFileTest, AMalformedTargetLineKeepsWhatConvertedAndTheRestIsRead) {
    using Targets = std::vector<std::pair<std::string, std::uint16_t>>;
    const struct {
        const char* name;
        std::string file;
        std::size_t line;
        const char* reason;
        std::optional<std::string> saved;
        Targets kept;
    } rows[] = {
        {"no count", CrLf({"[PingIPListEntry ]=5.6.7.8;2", "[PingIPListEntry ]=1.2.3.4;",
                           "[PingIPListEntry ]=9.9.9.9;1"}),
         2, "'' is not a valid integer value", "1.2.3.4;0", {{"5.6.7.8", 2}, {"1.2.3.4", 0}, {"9.9.9.9", 1}}},
        {"count not a number", CrLf({"[PingIPListEntry ]=1.2.3.4;x"}), 1,
         "'x' is not a valid integer value", "1.2.3.4;0", {{"1.2.3.4", 0}}},
        {"host name", CrLf({"[PingIPListEntry ]=dns.google;0", "[PingIPListEntry ]=5.6.7.8;2"}), 1,
         "'dns' is not a valid integer value", std::nullopt, {{"5.6.7.8", 2}}},
        // No target left: the built-in ones, as for a file that names none.
        {"three groups", CrLf({"[PingIPListEntry ]=1.2.3;0"}), 1, "'' is not a valid integer value",
         std::nullopt, {{"1.1.1.1", 0}, {"8.8.8.8", 0}, {"9.9.9.9", 0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorState read = Defaults();
        files.files[kPath] = row.file;
        const auto problems = ReadConfigFile(read, platform).problems;
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].line, row.line);
        EXPECT_EQ(problems[0].reason, row.reason);
        EXPECT_EQ(problems[0].saved, row.saved);
        EXPECT_EQ(TargetsInUse(read), row.kept);
    }
}

TEST_F(ConfigFileTest, TheProblemsTextNamesFileLineKeyAndTheNextSave) {
    state = Defaults();
    files.files[kPath] = CrLf({"# mine", "[FTPServerPort   ]=21x", "[ServerFileName  ]=a.txt",
                               "[PingIPListEntry ]=dns.google;0", "[PingIPListEntry ]=5.6.7.8;y"});
    const auto problems = ReadConfigFile(state, platform).problems;
    EXPECT_EQ(ConfigProblemsText(kPath, problems),
              "/opt/tessarin/VarnConfig.cfg, line 2, FTPServerPort: '21x' is not a valid integer "
              "value; the next save writes 21\n"
              "/opt/tessarin/VarnConfig.cfg, line 4, PingIPListEntry 'dns.google;0': 'dns' is not a "
              "valid integer value; the next save leaves this line out\n"
              "/opt/tessarin/VarnConfig.cfg, line 5, PingIPListEntry '5.6.7.8;y': 'y' is not a "
              "valid integer value; the next save writes 5.6.7.8;0");
    EXPECT_EQ(state.ServerFileName, "a.txt");
}

TEST_F(ConfigFileTest, AReadFailureNamesThePathAndTheReasonAndAppliesNothing) {
    const struct {
        const char* name;
        std::string readFailure;
        std::string reason;
    } rows[] = {
        {"missing file", "", "No such file or directory"},
        {"unreadable file", "Permission denied", "Permission denied"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        files.files.clear();
        files.readFailure = row.readFailure;
        if (!row.readFailure.empty()) files.files[kPath] = CrLf({"[ServerFileName  ]=a.txt"});
        state = Defaults();
        try {
            ReadConfigFile(state, platform);
            ADD_FAILURE() << "no EInOutError was thrown";
        } catch (const EInOutError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(kPath), std::string::npos) << message;
            EXPECT_NE(message.find(row.reason), std::string::npos) << message;
        }
        EXPECT_EQ(state.ServerFileName, "SERVER.TXT");
        EXPECT_EQ(state.PingTargetCount, 3);
        EXPECT_EQ(state.StatisticLines.size(), 15u);
    }
}

TEST_F(ConfigFileTest, AWriteFailureNamesThePathAndTheReasonAndLeavesTheFile) {
    const std::string previous = CrLf({"[ServerFileName  ]=kept.txt"});
    files.files[kPath] = previous;
    files.writeFailure = "No space left on device";
    state = Defaults();
    try {
        WriteConfigFile(state, platform);
        ADD_FAILURE() << "no EInOutError was thrown";
    } catch (const EInOutError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(kPath), std::string::npos) << message;
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    }
    EXPECT_EQ(files.files.at(kPath), previous);
    EXPECT_EQ(files.writes, 0);
}

}  // namespace
}  // namespace tessarin
