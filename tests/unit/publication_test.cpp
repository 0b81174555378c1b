// The upload of the report: the route to the server taken out for its duration and put back
// exactly, the pause before it, and what the FTP client is given.
#include <gtest/gtest.h>

#include <stdexcept>

#include "net/socket_library.h"
#include "persistence/publication.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

MIB_IPFORWARDROW HostRoute(const char* destination, const char* nextHop, std::uint32_t proto = 3) {
    MIB_IPFORWARDROW row;
    row.dwForwardDest = StrToAddr(destination);
    row.dwForwardMask = 0xFFFFFFFFu;
    row.dwForwardNextHop = StrToAddr(nextHop);
    row.dwForwardIfIndex = 2;
    row.dwForwardType = kForwardTypeIndirect;
    row.dwForwardProto = proto;
    row.dwForwardMetric1 = 7;
    return row;
}

class PublicationTest : public ::testing::Test {
protected:
    PublicationTest() {
        state.FTPServerAddress = "192.0.2.21";
        state.FTPServerPort = 2121;
        state.FTP_UserName = "user";
        state.FTP_Password = "secret";
        state.ServerFileName = "SERVER.TXT";
    }
    sim::SimFiles files;
    sim::SimProcess process{files};
    MonitorState state;
    const std::string report = "80.128.4.17\r\nausgef\xFChrt\r\n";
};

TEST_F(PublicationTest, UploadsWithTheListedParametersAndClosesBothHandles) {
    PublishStatistics(state, process.platform, report);
    EXPECT_EQ(process.internet.ftpCalls,
              (std::vector<std::string>{
                  "InternetOpenA 'Tessarin', 1, '', '', 268435456",
                  "InternetConnectA '192.0.2.21', 2121, 'user', 'secret', 1, 0, 0",
                  "FtpPutBytes 25 bytes, 'SERVER.TXT', 2, 0",
                  "InternetCloseHandle 241",
                  "InternetCloseHandle 240",
              }));
    EXPECT_EQ(process.internet.uploads, std::vector<std::string>{report});
    EXPECT_TRUE(process.internet.openFtpHandles.empty());
    EXPECT_TRUE(process.ipHelper.routeCalls.empty());  // no route to the server: none touched
    // The pause: 75 passes of pending messages and 1 ms.
    EXPECT_EQ(process.kernel.sleeps, std::vector<std::uint32_t>(75, 1));
    EXPECT_EQ(process.toolkit.processMessagesCalls, 75);
}

TEST_F(PublicationTest, ANamedServerIsReachedAtTheAddressItsRouteWasLookedUpFor) {
    state.FTPServerAddress = "ftp.example.org";
    process.sockets.hosts["ftp.example.org"] = HostEntry{4, {StrToAddr("192.0.2.30")}};
    PublishStatistics(state, process.platform, report);
    ASSERT_GE(process.internet.ftpCalls.size(), 2u);
    EXPECT_EQ(process.internet.ftpCalls[1], "InternetConnectA '192.0.2.30', 2121, 'user', 'secret', 1, 0, 0");
}

TEST_F(PublicationTest, EmptyLoginTextsAreAbsentOnes) {
    state.FTP_UserName.clear();
    state.FTP_Password.clear();
    PublishStatistics(state, process.platform, report);
    EXPECT_EQ(process.internet.ftpCalls[1], "InternetConnectA '192.0.2.21', 2121, (null), (null), 1, 0, 0");
}

TEST_F(PublicationTest, TheRemoteNameIsTheFileNamePartOfTheReportPath) {
    const struct {
        const char* local;
        const char* remote;
    } rows[] = {
        {"SERVER.TXT", "SERVER.TXT"},
        {"C:\\reports\\SERVER.TXT", "SERVER.TXT"},
        {"C:SERVER.TXT", "SERVER.TXT"},
        {"/var/lib/tessarin/out.txt", "out.txt"},
        {"reports/x\\y.txt", "y.txt"},
    };
    for (const auto& row : rows) EXPECT_EQ(RemoteFileName(row.local), row.remote) << row.local;
}

TEST_F(PublicationTest, TheFirstRouteToTheServerIsAbsentDuringTheUploadAndBackExactlyAfter) {
    const MIB_IPFORWARDROW first = HostRoute("192.0.2.21", "10.0.0.1", 2);
    const MIB_IPFORWARDROW second = HostRoute("192.0.2.21", "10.0.0.9", 3);
    const MIB_IPFORWARDROW other = HostRoute("192.0.2.22", "10.0.0.1");
    process.ipHelper.routes = {second, other, first};  // the sorted table puts `first` first
    std::vector<MIB_IPFORWARDROW> duringUpload;
    process.internet.onPut = [&] { duringUpload = process.ipHelper.routes; };

    PublishStatistics(state, process.platform, report);

    EXPECT_EQ(duringUpload, (std::vector<MIB_IPFORWARDROW>{second, other}));
    EXPECT_EQ(process.ipHelper.routeCalls,
              (std::vector<std::string>{"Delete 192.0.2.21 via 10.0.0.1", "Create 192.0.2.21 via 10.0.0.1"}));
    ASSERT_EQ(process.ipHelper.routes.size(), 3u);
    EXPECT_EQ(process.ipHelper.routes.back(), first);
}

TEST_F(PublicationTest, AnUnresolvableServerIsComparedAsTheBroadcastAddress) {
    state.FTPServerAddress = "no.such.host";
    const MIB_IPFORWARDROW broadcast = HostRoute("255.255.255.255", "10.0.0.1");
    process.ipHelper.routes = {broadcast};
    PublishStatistics(state, process.platform, report);
    EXPECT_EQ(process.ipHelper.routeCalls,
              (std::vector<std::string>{"Delete 255.255.255.255 via 10.0.0.1",
                                        "Create 255.255.255.255 via 10.0.0.1"}));
}

TEST_F(PublicationTest, AFailedRemovalIsStillPutBack) {
    process.ipHelper.routes = {HostRoute("192.0.2.21", "10.0.0.1")};
    process.ipHelper.deleteFails = true;
    PublishStatistics(state, process.platform, report);
    EXPECT_EQ(process.ipHelper.routeCalls.back(), "Create 192.0.2.21 via 10.0.0.1");
}

TEST_F(PublicationTest, TheRouteIsBackAndTheHandlesClosedAlsoWhenTheUploadThrows) {
    const MIB_IPFORWARDROW route = HostRoute("192.0.2.21", "10.0.0.1");
    process.ipHelper.routes = {route};
    process.internet.onPut = [] { throw std::runtime_error("the client failed"); };
    EXPECT_THROW(PublishStatistics(state, process.platform, report), std::runtime_error);
    EXPECT_EQ(process.ipHelper.routes, std::vector<MIB_IPFORWARDROW>{route});
    EXPECT_TRUE(process.internet.openFtpHandles.empty());
}

TEST_F(PublicationTest, TablesThatCannotBeReadTouchNoRoute) {
    process.ipHelper.routes = {HostRoute("192.0.2.21", "10.0.0.1")};
    for (int round = 0; round < 2; ++round) {
        process.ipHelper.tableAnswer = round == 0 ? kErrorBufferOverflow : 31u;
        PublishStatistics(state, process.platform, report);
        EXPECT_TRUE(process.ipHelper.routeCalls.empty()) << round;
        EXPECT_EQ(process.internet.ftpCalls.size(), 5u * (round + 1));  // the upload runs anyway
    }
}

TEST(PublicationOfTheReport, TheBytesWrittenGoOutThoughTheFileIsReplacedDuringThePause) {
    // The report file is swapped for another one (a link to a file the user may not read,
    // say) while the pause before the upload runs: what goes out is what was written.
    sim::Monitor m;
    std::string written;
    m.toolkit.onProcessMessages = [&] {
        std::string& file = m.files.files[m.State().ServerFileName];
        if (!m.internet.ftpCalls.empty() || file.empty() || !written.empty()) return;  // in the pause only
        written = file;
        file = "root-only secrets\r\n";
    };
    m.StartOnline();
    ASSERT_NE(written.find("80.128.4.17"), std::string::npos) << written;
    EXPECT_EQ(m.internet.uploads, std::vector<std::string>{written});
}

TEST(UploadLogLine, ThePasswordIsCutOutWhereverItStandsWholeAndNowhereElse) {
    const struct {
        const char* password;
        const char* answer;
        const char* shown;
    } rows[] = {
        // Echoed by itself, in quotes, after "=", at either end.
        {"s3cret pass", "530 bad password s3cret pass for tess", "530 bad password *** for tess"},
        {"geheim", "530 Login 'geheim' incorrect.", "530 Login '***' incorrect."},
        {"geheim", "530 pass=geheim;", "530 pass=***;"},
        {"geheim", "geheim", "***"},
        // A tab or a line break inside: cut out before control characters are blanked.
        {"pa\tss", "530 wrong pa\tss here", "530 wrong *** here"},
        {"a\r\nb", "530 x a\r\nb y", "530 x *** y"},
        // A short one only where it stands by itself, not inside the words that hold it.
        {"p", "Failed to connect to 10.77.0.1 port 2121", "Failed to connect to 10.77.0.1 port 2121"},
        {"p", "530 p refused", "530 *** refused"},
        {"1", "Failed to connect to 10.77.0.1 port 2121", "Failed to connect to 10.77.0.*** port 2121"},
        {"ort", "553 port sorted", "553 port sorted"},
        {"ausgef\xFChrt", "530 ausgef\xFChrten", "530 ausgef\xFChrten"},
        // Edges that are no word characters end the word themselves.
        {"!x", "530 a!x", "530 a***"},
        {"geheim", "530 geheimgeheim geheim", "530 geheimgeheim ***"},
    };
    for (const auto& row : rows) {
        MonitorState state;
        state.ServerFileName = "SERVER.TXT";
        state.FTPServerAddress = "192.0.2.21";
        state.FTPServerPort = 21;
        state.FTP_Password = row.password;
        EXPECT_EQ(UploadLogLine(state, false, row.answer),
                  std::string("Upload of SERVER.TXT to 192.0.2.21:21: not arrived (") + row.shown + ")")
            << row.answer;
    }
}

}  // namespace
}  // namespace tessarin
