// The statistic report: the line scanner and its placeholders, the adapter list, the file it
// writes, and what a file that cannot be written does to the announcement.
#include <gtest/gtest.h>

#include "persistence/statistic_report.h"
#include "base/errors.h"
#include "monitor/main_form.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

ReportValues Values() {
    ReportValues v;
    v.startDate = "24.12.2026";
    v.startTime = "09:30:15";
    v.trafficDate = "01.02.2003";
    v.trafficTime = "04:05:06";
    v.incoming = "123456789012";
    v.outgoing = "-5";
    v.internet = "80.128.4.17";
    v.internetDate = "25.12.2026";
    v.internetTime = "10:00:00";
    v.adapters = {{{"192.168.0.1"}}, {{"10.0.0.1", "10.0.0.2"}}};
    return v;
}

TEST(ReportScannerTest, PlaceholdersExpandWhereTheScannerLooksForThem) {
    const struct {
        const char* line;
        const char* expected;
    } rows[] = {
        {"", ""},
        {"no placeholder here", "no placeholder here"},
        {"odd length!", "odd length!"},
        {"__DATE__", "__DATE__"},  // at the first column: a scan position, copied as text
        {"x__DATE__", "x24.12.2026"},
        {"x__DATE____TIME__", "x24.12.2026__TIME__"},  // right after an expanded one
        {"x__DATE__ __TIME__", "x24.12.2026 09:30:15"},
        {"x__DATE__y__TIME__", "x24.12.2026y09:30:15"},
        {"x___DATE__", "x___DATE__"},  // right after a stray underscore
        {"x____DATE__", "x__24.12.2026"},  // two further on, it is looked at again
        {"x__x__DATE__", "x__x24.12.2026"},
        {"x__DATE__y", "x24.12.2026y"},
        {"x__DATE__ab__OUTR__", "x24.12.2026ab-5"},
        {"x__DAT__ __DATE_", "x__DAT__ __DATE_"},  // partial names
        {"x__ETH1_ __ETH1", "x__ETH1_ __ETH1"},
        {"x_y__DATE__", "x_y24.12.2026"},
        {"incomed Bytes: __INTR__", "incomed Bytes: 123456789012"},
        {"outgone Bytes: __OUTR__", "outgone Bytes: -5"},
        {"cut: __INTR_", "cut: __INTR_"},  // not wholly inside the line
        {"x__date__", "x__date__"},
        {"x__TDTE__ __TTME__", "x01.02.2003 04:05:06"},
        {"IP __INET__ (since __IDTE__ at __ITME__)", "IP 80.128.4.17 (since 25.12.2026 at 10:00:00)"},
        {"x__ETH0__", "x192.168.0.1"},
        {"x__ETH1__", "x10.0.0.1, 10.0.0.2"},
        {"x__ETH2__ __ETHA__ __ETHZ__", "xnone none none"},
        {"x__ETH__", "x__ETH__"},
        {"x__ETHW__", "x__ETHW__"},  // W names no adapter
        {"x__ETHa__", "x__ETHa__"},
        // An expanded value is never scanned again.
        {"x__TDTE__", "x01.02.2003"},
    };
    ReportValues values = Values();
    for (const auto& row : rows) {
        EXPECT_EQ(ExpandTemplateLine(row.line, values), row.expected) << row.line;
    }
    values.trafficDate = "a__DATE__";
    EXPECT_EQ(ExpandTemplateLine("x__TDTE__", values), "xa__DATE__");
}

TEST(ReportScannerTest, AdaptersAreNamedByDigitsAndLettersWithoutW) {
    ReportValues values = Values();
    values.adapters.assign(35, IP_ADAPTER_INFO{{"0.0.0.0"}});
    values.adapters[31].IpAddressList = {"31.0.0.1"};  // V
    values.adapters[32].IpAddressList = {"32.0.0.1"};  // X
    values.adapters[34].IpAddressList = {"34.0.0.1"};  // Z
    EXPECT_EQ(ExpandTemplateLine("x__ETHV__ __ETHX__ __ETHZ__", values), "x31.0.0.1 32.0.0.1 34.0.0.1");
    for (std::size_t count : {0u, 1u}) {
        values.adapters.resize(count, IP_ADAPTER_INFO{{"1.2.3.4"}});
        EXPECT_EQ(ExpandTemplateLine("x__ETH0__ __ETH1__", values),
                  count == 0 ? "xnone none" : "x1.2.3.4 none");
    }
}

TEST(ReportFileTest, EveryLineEndsWithCrLfAndBytesGoOutAsTheyAre) {
    EXPECT_EQ(FormatStatisticReport({}, Values()), "no Information given\r\n");
    EXPECT_EQ(FormatStatisticReport({"", "ausgef\xFChrt x__INET__", ""}, Values()),
              "\r\nausgef\xFChrt x80.128.4.17\r\n\r\n");
}

TEST(ReportFileTest, TheWriteAnswersExactlyTheBytesTheFileGot) {
    sim::SimFiles files;
    sim::SimProcess process(files);
    process.ipHelper.adapters = {{{"192.168.0.1"}}};
    MonitorState state;
    state.ServerFileName = "reports/SERVER.TXT";
    state.StatisticLines = {"", "x__INET__ __ETH0__", "\xFC"};
    state.InternetAddress = StrToAddr("80.128.4.17");
    const std::string written = WriteStatisticReport(state, process.platform);
    EXPECT_EQ(written, files.files.at("reports/SERVER.TXT"));
    EXPECT_EQ(written, "\r\nx80.128.4.17 192.168.0.1\r\n\xFC\r\n");
    state.StatisticLines.clear();
    EXPECT_EQ(WriteStatisticReport(state, process.platform), "no Information given\r\n");
    EXPECT_EQ(files.files.at("reports/SERVER.TXT"), "no Information given\r\n");
}

// A monitor whose connection is up at the next check, with two adapters.
struct Monitor : sim::Monitor {
    Monitor() {
        ipHelper.routes = {sim::SimIpHelper::DefaultRoute(StrToAddr("80.128.4.17"), 2)};
        ipHelper.adapters = {{{"192.168.0.1"}}, {{"80.128.4.17"}}};
    }
};

TEST(ReportFileTest, TheDefaultTemplateIsWrittenAtTheAnnouncementUnderItsRelativeName) {
    Monitor m;
    m.internet.connected = true;
    m.Start();
    ASSERT_TRUE(m.toolkit.errorBoxes.empty());
    EXPECT_EQ(m.ipHelper.adapterCalls, 1);  // the list is read once, whole
    // The name as it stands: relative to the current directory, not the executable's.
    const std::string report = m.files.files.at("SERVER.TXT");
    EXPECT_NE(report.find("\r\nServerstart  : 24.12.2026 at 09:30:15\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\nTrafficCount : since 24.12.2026 at 09:30:15\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\nincomed Bytes: 0\r\noutgone Bytes: 0\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\nLocalAreaIP  : 80.128.4.17\r\nLocalINetIP  : 192.168.0.1\r\n"),
              std::string::npos);
    EXPECT_NE(report.find("\r\nInternetIP   : 80.128.4.17 (since 24.12.2026 at 09:30:15)\r\n"),
              std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 16), "by orvandelith\r\n");
}

TEST(ReportFileTest, AnAdapterListThatCannotBeHadNamesNoAdapter) {
    Monitor m;
    m.ipHelper.adaptersAnswer = kErrorBufferOverflow;  // it kept growing while it was fetched
    m.internet.connected = true;
    m.Start();
    const std::string report = m.files.files.at("SERVER.TXT");
    EXPECT_NE(report.find("LocalAreaIP  : none\r\nLocalINetIP  : none\r\n"), std::string::npos);
}

TEST(ReportFileTest, AReportThatCannotBeWrittenIsOneErrorForItsConnectionAndTheNextOneTriesAgain) {
    Monitor m;
    m.files.failingPaths["SERVER.TXT"] = "Permission denied";
    m.StartOnline();
    ASSERT_EQ(m.toolkit.errorBoxes.size(), 1u);
    EXPECT_NE(m.toolkit.errorBoxes[0].find("'SERVER.TXT'"), std::string::npos);
    EXPECT_NE(m.toolkit.errorBoxes[0].find("Permission denied"), std::string::npos);
    EXPECT_TRUE(m.internet.ftpCalls.empty());  // no stale report goes out
    // The connection counts as found all the same: metered and pinged, announced no more.
    EXPECT_TRUE(m.form.State().Connected);
    const int ifEntries = m.ipHelper.ifEntryCalls;
    m.toolkit.RunFor(5000);
    EXPECT_EQ(m.toolkit.errorBoxes.size(), 1u);
    EXPECT_GT(m.ipHelper.ifEntryCalls, ifEntries);
    EXPECT_FALSE(m.sockets.sent.empty());
    EXPECT_TRUE(m.internet.ftpCalls.empty());

    // The next connection writes and uploads again.
    m.files.failingPaths.clear();
    m.internet.renewed = true;
    m.form.Watch().CheckConnection();
    EXPECT_EQ(m.files.files.count("SERVER.TXT"), 1u);
    EXPECT_FALSE(m.internet.ftpCalls.empty());
    EXPECT_EQ(m.toolkit.errorBoxes.size(), 1u);
}

}  // namespace
}  // namespace tessarin
