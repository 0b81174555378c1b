// The upload of the report: the route to the server taken out for its duration and put back
// exactly, the pause before it, what the FTP client is given, and the line the upload leaves in
// the log.
#include <gtest/gtest.h>

#include <stdexcept>

#include "logged_monitor.h"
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
    // Publishes with the sorted table read just before, as an announcement hands it over.
    void Publish(sim::SimProcess& p) {
        PublishStatistics(state, p.platform, report, p.ipHelper.ReadSortedForwardTable());
    }
    sim::SimFiles files;
    sim::SimProcess process{files};
    MonitorState state;
    const std::string report = "80.128.4.17\r\nausgef\xFChrt\r\n";
};

TEST_F(PublicationTest, UploadsWithTheListedParametersAndClosesBothHandles) {
    Publish(process);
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
    Publish(process);
    ASSERT_GE(process.internet.ftpCalls.size(), 2u);
    EXPECT_EQ(process.internet.ftpCalls[1], "InternetConnectA '192.0.2.30', 2121, 'user', 'secret', 1, 0, 0");
}

TEST_F(PublicationTest, EmptyLoginTextsAreAbsentOnes) {
    state.FTP_UserName.clear();
    state.FTP_Password.clear();
    Publish(process);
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

    Publish(process);

    EXPECT_EQ(duringUpload, (std::vector<MIB_IPFORWARDROW>{second, other}));
    EXPECT_EQ(process.ipHelper.routeCalls,
              (std::vector<std::string>{"Delete 192.0.2.21 via 10.0.0.1", "Create 192.0.2.21 via 10.0.0.1"}));
    ASSERT_EQ(process.ipHelper.routes.size(), 3u);
    EXPECT_EQ(process.ipHelper.routes.back(), first);
}

TEST_F(PublicationTest, OnlyAHostRouteToExactlyTheServerIsTakenOut) {
    // The default route, a connected network holding the server, a wider route to it: all
    // carry more than the upload, and all stay.
    MIB_IPFORWARDROW defaultRoute = HostRoute("0.0.0.0", "10.0.0.1");
    defaultRoute.dwForwardMask = 0;
    MIB_IPFORWARDROW network = HostRoute("192.0.2.0", "192.0.2.1");
    network.dwForwardMask = StrToAddr("255.255.255.0");
    network.dwForwardType = kForwardTypeDirect;
    MIB_IPFORWARDROW sameDestinationWiderMask = HostRoute("192.0.2.21", "10.0.0.5");
    sameDestinationWiderMask.dwForwardMask = StrToAddr("255.255.255.254");
    const MIB_IPFORWARDROW host = HostRoute("192.0.2.21", "10.0.0.9");
    process.ipHelper.routes = {defaultRoute, network, sameDestinationWiderMask};
    Publish(process);
    EXPECT_TRUE(process.ipHelper.routeCalls.empty());
    EXPECT_EQ(process.internet.ftpCalls.size(), 5u);  // uploaded with the routes in place

    process.ipHelper.routes.push_back(host);
    Publish(process);
    EXPECT_EQ(process.ipHelper.routeCalls,
              (std::vector<std::string>{"Delete 192.0.2.21 via 10.0.0.9", "Create 192.0.2.21 via 10.0.0.9"}));
}

TEST_F(PublicationTest, AnAddressNoServerCanHaveUploadsNowhereTouchesNoRouteAndSaysSo) {
    // A connected network 10.1.0.0/16 and a point-to-point /31 whose two ends are hosts.
    MIB_IPFORWARDROW lan = HostRoute("10.1.0.0", "10.1.2.3");
    lan.dwForwardMask = StrToAddr("255.255.0.0");
    lan.dwForwardType = kForwardTypeDirect;
    MIB_IPFORWARDROW link = HostRoute("100.64.0.0", "100.64.0.1");
    link.dwForwardMask = StrToAddr("255.255.255.254");
    link.dwForwardType = kForwardTypeDirect;
    MIB_IPFORWARDROW remote = HostRoute("172.16.0.0", "10.1.0.1");  // through a gateway
    remote.dwForwardMask = StrToAddr("255.255.0.0");
    const struct {
        const char* server;
        const char* line;  // nullptr: a server like any other
    } rows[] = {
        {"0.0.0.0", "No upload: 0.0.0.0 cannot be an FTP server"},
        {"0.1.2.3", "No upload: 0.1.2.3 cannot be an FTP server"},
        {"255.255.255.255", "No upload: 255.255.255.255 cannot be an FTP server"},
        {"224.0.0.1", "No upload: 224.0.0.1 cannot be an FTP server"},
        {"239.255.255.250", "No upload: 239.255.255.250 cannot be an FTP server"},
        {"10.1.0.0", "No upload: 10.1.0.0 cannot be an FTP server"},
        {"10.1.255.255", "No upload: 10.1.255.255 cannot be an FTP server"},
        {"no.such.host", "No upload: no.such.host does not resolve"},
        {"", "No upload:  does not resolve"},
        {"10.1.0.1", nullptr},
        {"100.64.0.0", nullptr},
        {"100.64.0.1", nullptr},
        {"172.16.0.0", nullptr},
        {"223.255.255.254", nullptr},
        {"127.0.0.1", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.server);
        sim::SimProcess p{files};
        // A host route to the address itself too, where it is one: it must stay all the same.
        MIB_IPFORWARDROW toServer = HostRoute("0.0.0.0", "10.1.0.1");
        toServer.dwForwardDest = p.sockets.inet_addr(row.server);
        p.ipHelper.routes = {lan, link, remote, toServer};
        state.FTPServerAddress = row.server;
        Publish(p);
        if (row.line != nullptr) {
            EXPECT_EQ(p.eventLog.lines, std::vector<std::string>{row.line});
            EXPECT_TRUE(p.ipHelper.routeCalls.empty());
            EXPECT_TRUE(p.internet.ftpCalls.empty());
            EXPECT_TRUE(p.kernel.sleeps.empty());  // no pause either
        } else {
            EXPECT_EQ(p.ipHelper.routeCalls.size(), 2u);
            EXPECT_EQ(p.internet.ftpCalls.size(), 5u);
        }
    }
}

TEST_F(PublicationTest, AFailedRemovalIsStillPutBack) {
    process.ipHelper.routes = {HostRoute("192.0.2.21", "10.0.0.1")};
    process.ipHelper.deleteFails = true;
    Publish(process);
    EXPECT_EQ(process.ipHelper.routeCalls.back(), "Create 192.0.2.21 via 10.0.0.1");
}

TEST_F(PublicationTest, TheRouteIsBackAndTheHandlesClosedAlsoWhenTheUploadThrows) {
    const MIB_IPFORWARDROW route = HostRoute("192.0.2.21", "10.0.0.1");
    process.ipHelper.routes = {route};
    process.internet.onPut = [] { throw std::runtime_error("the client failed"); };
    EXPECT_THROW(Publish(process), std::runtime_error);
    EXPECT_EQ(process.ipHelper.routes, std::vector<MIB_IPFORWARDROW>{route});
    EXPECT_TRUE(process.internet.openFtpHandles.empty());
}

TEST_F(PublicationTest, TablesThatCannotBeReadTouchNoRoute) {
    process.ipHelper.routes = {HostRoute("192.0.2.21", "10.0.0.1")};
    for (int round = 0; round < 2; ++round) {
        process.ipHelper.tableAnswer = round == 0 ? kErrorBufferOverflow : 31u;
        Publish(process);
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

TEST(UploadLogLine, ThePasswordIsCutOutWhereverItStands) {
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
        // Run into a word, as a server that echoes the command with its argument does.
        {"accpw", "530 Login failed for PASSaccpw", "530 Login failed for PASS***"},
        {"geheim", "530 xgeheimx", "530 x***x"},
        {"ausgef\xFChrt", "530 ausgef\xFChrten", "530 ***en"},
        // Upper-cased by the server: still the password.
        {"Geheim9", "530 GEHEIM9 refused", "530 *** refused"},
        {"gr\xFC\xDF" "e", "530 GR\xDC\xDF" "E refused", "530 *** refused"},
        // Overlapping or touching occurrences are one cut; a short password masks more than
        // it must, never less.
        {"geheim", "530 geheimgeheim geheim", "530 *** ***"},
        {"aa", "530 baaab", "530 b***b"},
        {"p", "Failed to connect to 10.77.0.1 port 2121", "Failed to connect to 10.77.0.1 ***ort 2121"},
        {"1", "port 2121", "port 2***2***"},
        // Nothing of it anywhere: the answer as it came.
        {"geheim", "530 Login incorrect.", "530 Login incorrect."},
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

// ---- the upload's line in the log ------------------------------------------------------------

using Monitor = sim::LoggingMonitor;
using sim::kPassword;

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

TEST(EventLog, NoLineHoldsThePassword) {
    Monitor m;
    m.internet.lastResponse = std::string("230 welcome, PASS") + kPassword;
    m.StartOnline();
    ASSERT_EQ(m.form.State().FTP_Password, kPassword);
    m.internet.connected = false;  // a lost line, a dial, a second upload
    for (int i = 0; i < 5; ++i) m.NextTick();
    ASSERT_GT(m.Lines().size(), 5u);
    for (const std::string& line : m.Lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

}  // namespace
}  // namespace tessarin
