// The view that logs what the window shows: the captions that change and every status text,
// as the monitor writes them when it finds a connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logged_monitor.h"
#include "monitor/logged_view.h"
#include "monitor/window_texts.h"

namespace tessarin {
namespace {

using Monitor = sim::LoggingMonitor;
using sim::EchoReply;
using sim::Octets;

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
        {"Ping burst: 1.1.1.1 2 replies 0 lost, 8.8.8.8 0 replies 1 lost", LogLevel::Info},
        {"Internetconnetion lost", LogLevel::Warning},
        {"Dial of 'T-Online' begun", LogLevel::Info},
        {"Dial of 'T-Online' ended: failed, code 631", LogLevel::Error},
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

}  // namespace
}  // namespace tessarin
