// The socket library's start and stop, and host resolution, against the simulated sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/socket_library.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

using sim::Octets;

constexpr IPv4Address kTarget = Octets(192, 0, 2, 7);
constexpr IPv4Address kOther = Octets(203, 0, 113, 5);

class SocketLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { Winsock() = WinsockUnit{}; }

    sim::SimFiles files;
    sim::SimProcess process{files};
    sim::SimSockets& sockets = process.sockets;
};

TEST_F(SocketLibraryTest, StartUpAnswerDecidesWhetherShutdownCleansUp) {
    const struct {
        int answer;
        bool started;
    } rows[] = {
        {0, true},
        {kWsaEInval, false},
        {kWsaSysNotReady, false},
        {kWsaVerNotSupported, false},
        {10093, true},  // an error all the same, but not one of the three
        {10067, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        sim::SimProcess p(files);
        p.sockets.startupAnswer = row.answer;
        Winsock().WinsockStarted = !row.started;  // the start sets it either way

        StartWinsock(p.sockets);
        EXPECT_EQ(Winsock().WinsockStarted, row.started);
        StopWinsock(p.sockets);

        std::vector<std::string> expected{"WSAStartup"};
        if (row.started) {
            expected.push_back("WSACancelBlockingCall");
            expected.push_back("WSACleanup");
        }
        EXPECT_EQ(p.sockets.calls, expected);
    }
}

TEST_F(SocketLibraryTest, ResolveHostGivesTheAddressOrAllOnes) {
    sockets.hosts["nohost-length.example"] = HostEntry{0, {kOther}};
    sockets.hosts["negative-length.example"] = HostEntry{-4, {kOther}};
    sockets.hosts["no-addresses.example"] = HostEntry{4, {}};
    sockets.hosts["several.example"] = HostEntry{4, {kTarget, kOther}};
    const std::vector<std::string> converted{"inet_addr"};
    const std::vector<std::string> lookedUp{"inet_addr", "gethostbyname"};
    const struct {
        const char* name;
        IPv4Address expected;
        std::vector<std::string> calls;
    } rows[] = {
        {"", kInaddrNone, {}},
        {"192.0.2.7", kTarget, converted},
        {"0.0.0.0", 0, converted},
        // The broadcast text cannot be told from a failed conversion, so it is looked up.
        {"255.255.255.255", kInaddrNone, lookedUp},
        {"unknown.example", kInaddrNone, lookedUp},
        {"nohost-length.example", kInaddrNone, lookedUp},
        {"negative-length.example", kInaddrNone, lookedUp},
        {"no-addresses.example", kInaddrNone, lookedUp},
        {"several.example", kTarget, lookedUp},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sockets.calls.clear();
        EXPECT_EQ(ResolveHost(sockets, row.name), row.expected);
        EXPECT_EQ(sockets.calls, row.calls);
    }
}

TEST_F(SocketLibraryTest, ResolveHostLooksUpAfreshEveryTime) {
    sockets.hosts["echo.example"] = HostEntry{4, {kTarget}};
    EXPECT_EQ(ResolveHost(sockets, "echo.example"), kTarget);
    sockets.hosts["echo.example"] = HostEntry{4, {kOther}};
    EXPECT_EQ(ResolveHost(sockets, "echo.example"), kOther);
    EXPECT_EQ(sockets.lookups, (std::vector<std::string>{"echo.example", "echo.example"}));
}

}  // namespace
}  // namespace tessarin
