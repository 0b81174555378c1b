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

}  // namespace
}  // namespace tessarin
