// Thirty days of one-second ticks on the simulated platform: bursts with most requests
// answered, a drop and redial every few hours with a report and an upload each, counters
// wrapping, the echo sequence wrapping, the button pressed now and then. Memory and open
// descriptors stay flat, the byte totals are exact, the routing table ends as it started.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "net/icmp.h"
#include "app/single_instance_guard.h"
#include "monitor/main_form.h"
#include "../unit/sim_fixture.h"

namespace tessarin {
namespace {

constexpr std::uint32_t kInterface = 2;

std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator{}));
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// The echo reply to a request as it leaves the raw socket, with its IPv4 header.
std::vector<std::uint8_t> ReplyTo(const std::vector<std::uint8_t>& request, std::uint32_t source) {
    std::vector<std::uint8_t> datagram(20 + request.size(), 0);
    datagram[0] = 0x45;
    for (int i = 0; i < 4; ++i) datagram[12 + i] = static_cast<std::uint8_t>(source >> (8 * i));
    std::copy(request.begin(), request.end(), datagram.begin() + 20);
    datagram[20] = 0;  // echo reply
    return datagram;
}

TEST(Soak, ThirtyDaysStayFlatAndExact) {
    Guard() = GuardUnit{};
    sim::SimFiles files;
    sim::SimProcess p(files);
    p.kernel.recordSleeps = false;
    p.sockets.recordTraffic = false;
    p.eventLog.keep = false;  // a month of log lines would be all the heap that grows
    const std::uint32_t server = StrToAddr("192.0.2.21");
    p.sockets.hosts["upload.tessarin.invalid"] = HostEntry{4, {server}};
    MIB_IPFORWARDROW hostRoute;
    hostRoute.dwForwardDest = server;
    hostRoute.dwForwardMask = 0xFFFFFFFFu;
    hostRoute.dwForwardNextHop = StrToAddr("80.128.0.1");
    hostRoute.dwForwardIfIndex = kInterface;
    hostRoute.dwForwardType = kForwardTypeIndirect;
    p.ipHelper.routes = {sim::SimIpHelper::DefaultRoute(StrToAddr("80.128.4.17"), kInterface), hostRoute};
    const auto routesAtStart = p.ipHelper.routes;
    // Just below 2^32, so the counters pass beyond 32 bits on the first day.
    p.ipHelper.interfaces[kInterface] = {0xFFF00000u, 0xFFFF0000u};
    p.internet.connected = true;
    // A burst every minute, so the echo sequence wraps a few times in the month.
    files.files["/opt/tessarin/VarnConfig.cfg"] =
        "[PingInterval    ]=60000\r\n[PingIPListEntry ]=198.51.100.1;0\r\n"
        "[PingIPListEntry ]=198.51.100.2;0\r\n[PingIPListEntry ]=198.51.100.3;0\r\n";

    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    NullRecorder recorder;
    MainForm form(p.platform, icmp, recorder);
    p.toolkit.CreateMainWindow(form, MainWindowFixedTexts());
    ASSERT_TRUE(p.toolkit.errorBoxes.empty());
    ASSERT_TRUE(form.State().Connected);

    std::mt19937 random(20261224);
    std::uniform_int_distribution<std::uint32_t> bytes(0, 60000);
    std::int64_t expectedIn = 0;
    std::int64_t expectedOut = 0;
    std::uint64_t answeredSends = 0;
    std::uint64_t redials = 0;
    std::uint64_t nextDrop = 3 * 3600;
    std::size_t heapOnDayOne = 0;
    std::size_t descriptorsOnDayOne = 0;
    constexpr std::uint64_t kTicks = 30ull * 86400;

    for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
        const MonitorState& s = form.State();
        const bool drop = tick == nextDrop;
        if (drop) {
            // The line drops before this tick; the dial brings it back. The counters stand
            // still in this tick, whose reading becomes the new baseline.
            p.internet.connected = false;
            nextDrop += 2 * 3600 + random() % (3 * 3600);
            ++redials;
        } else if (s.Connected && s.LastInOctets >= 0) {
            auto& counters = p.ipHelper.interfaces[kInterface];
            const std::uint32_t in = bytes(random);
            const std::uint32_t out = bytes(random) / 4;
            counters.in += in;
            counters.out += out;
            expectedIn += in;
            expectedOut += out;
        }
        if (random() % 5000 == 0) p.toolkit.ClickPingButton();

        const std::uint64_t sendsBefore = p.sockets.sendCount;
        p.toolkit.RunFor(1000);
        // Most requests are answered; the answer arrives during the next tick's wait.
        if (p.sockets.sendCount != sendsBefore && random() % 10 < 8) {
            const auto& request = p.sockets.sent.back();
            p.sockets.Arrive(request.socket, ReplyTo(request.data, request.to.sin_addr), request.to.sin_addr);
            ++answeredSends;
        }
        if (tick == 86400) {
            heapOnDayOne = HeapInUse();
            descriptorsOnDayOne = OpenDescriptors();
        }
    }

    const MonitorState& s = form.State();
    EXPECT_TRUE(p.toolkit.errorBoxes.empty()) << p.toolkit.errorBoxes.front();
    EXPECT_TRUE(s.Connected);
    EXPECT_EQ(p.internet.dials.size(), redials);
    EXPECT_EQ(s.IncomingTraffic, expectedIn);
    EXPECT_EQ(s.OutgoingTraffic, expectedOut);
    EXPECT_GT(expectedIn, std::int64_t{1} << 36);  // the counters wrapped many times
    // Every request carried the shared sequence, which wrapped on the way.
    EXPECT_GT(p.sockets.sendCount, 65536u * 2);
    EXPECT_EQ(icmp.EchoSequence(), static_cast<std::uint16_t>(p.sockets.sendCount));
    EXPECT_GT(answeredSends, p.sockets.sendCount / 2);
    // The table as it started, whatever order the restores left it in.
    auto routes = p.ipHelper.routes;
    auto start = routesAtStart;
    SortForwardRows(routes);
    SortForwardRows(start);
    EXPECT_EQ(routes, start);
    EXPECT_EQ(p.ipHelper.routeCalls.size(), 2 * (redials + 1));  // each upload: out and back
    EXPECT_EQ(OpenDescriptors(), descriptorsOnDayOne);
    const std::size_t heap = HeapInUse();
    EXPECT_LT(heap, heapOnDayOne + 256 * 1024) << "heap grew from " << heapOnDayOne << " to " << heap;
    // Each lost line was logged, with its dial and upload.
    EXPECT_GT(p.eventLog.written, 3 * redials);
    // The window closes and saves what thirty days counted.
    ASSERT_TRUE(p.toolkit.RequestClose());
    const std::string saved = files.files.at(s.ConfigFileName);
    EXPECT_NE(saved.find("[IncomingTraffic ]=" + std::to_string(expectedIn) + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tessarin
