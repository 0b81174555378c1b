// One reading of the table kept as the kernel's messages: a dump's datagrams kept as they came
// in, and the rows made from them only when asked for, which must be the rows the whole sorted
// table gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ipv4_address.h"
#include "netlink_message_builder.h"
#include "platform/ip_helper.h"
#include "platform/linux/netlink_messages.h"
#include "platform/linux/route_reading.h"

namespace tessarin::linux_platform {
namespace {

constexpr std::uint32_t kAsked = 9;
constexpr int kLine = 2;
const char* const kServer = "10.77.0.1";

std::vector<std::uint8_t> Bytes(Message& message, std::uint32_t sequence = kAsked) {
    message.Answering(sequence, NLM_F_MULTI);
    const auto* data = static_cast<const std::uint8_t*>(message.Data());
    return {data, data + message.Size()};
}

// A route of the main table as the kernel dumps it: through `gateway` when there is one, else
// on the line.
std::vector<std::uint8_t> RouteBytes(const char* destination, std::uint8_t prefix, std::uint8_t protocol,
                                     std::uint32_t metric, const char* gateway = nullptr,
                                     std::uint8_t table = RT_TABLE_MAIN, std::uint32_t sequence = kAsked) {
    rtmsg body = Route(prefix, table);
    body.rtm_protocol = protocol;
    Message message(RTM_NEWROUTE, body);
    message.U32(RTA_TABLE, table);
    if (prefix != 0) message.U32(RTA_DST, StrToAddr(destination));
    message.U32(RTA_PRIORITY, metric);
    if (gateway != nullptr) message.U32(RTA_GATEWAY, StrToAddr(gateway));
    message.U32(RTA_OIF, kLine);
    return Bytes(message, sequence);
}

std::vector<std::uint8_t> Done() {
    Message done(NLMSG_DONE, 0);
    return Bytes(done);
}

std::vector<std::uint8_t> Joined(const std::vector<std::vector<std::uint8_t>>& messages) {
    std::vector<std::uint8_t> datagram;
    for (const auto& m : messages) datagram.insert(datagram.end(), m.begin(), m.end());
    return datagram;
}

// Each datagram received into the reading's buffer as the dump receives it.
WalkResult Receive(RouteReading& reading, const std::vector<std::vector<std::uint8_t>>& datagrams) {
    MessageBuffer& kept = reading.Refill();
    WalkResult walk;
    for (const auto& datagram : datagrams) {
        const std::size_t first = kept.Size();
        std::memcpy(kept.Room(datagram.size()), datagram.data(), datagram.size());
        walk = KeepDatagram(kept, datagram.size(), datagram.size(), kAsked);
        if (walk.state == WalkState::Failed) break;
        reading.NoteDatagram(first);
    }
    return walk;
}

// A table in two datagrams, as a dump too large for one comes: the server's host route in
// the second, a late answer to an earlier request and a route of another table in the first.
std::vector<std::vector<std::uint8_t>> TwoDatagrams() {
    return {
        Joined({RouteBytes("0.0.0.0", 0, RTPROT_DHCP, 20, "10.77.0.254"),
                RouteBytes("10.1.2.3", 32, RTPROT_STATIC, 0, "10.77.0.9", RT_TABLE_MAIN, kAsked - 1),
                RouteBytes("0.0.0.0", 0, RTPROT_BOOT, 10, kServer),
                RouteBytes("10.77.0.0", 24, RTPROT_KERNEL, 0),
                RouteBytes(kServer, 32, RTPROT_STATIC, 1, nullptr, RT_TABLE_LOCAL)}),
        Joined({RouteBytes(kServer, 32, RTPROT_STATIC, 5), RouteBytes("10.100.0.1", 32, RTPROT_STATIC, 0, kServer),
                Done()}),
    };
}

std::shared_ptr<PrimaryAddressWatch> NoAddresses() {
    return nullptr;  // a watch that cannot be had: the addresses cannot be read
}

// Into a buffer of its own, as the dump receives them.
WalkResult Keep(MessageBuffer& kept, const std::vector<std::vector<std::uint8_t>>& datagrams) {
    WalkResult walk;
    for (const auto& datagram : datagrams) {
        std::memcpy(kept.Room(datagram.size()), datagram.data(), datagram.size());
        walk = KeepDatagram(kept, datagram.size(), datagram.size(), kAsked);
        if (walk.state == WalkState::Failed) break;
    }
    return walk;
}

TEST(RouteReadingTest, TheDatagramsOfADumpAreKeptBackToBackWithoutWhatIsNoAnswer) {
    MessageBuffer kept;
    EXPECT_EQ(Keep(kept, TwoDatagrams()).state, WalkState::Done);
    // The six answers of this dump, each whole and in order; the late answer and the end are
    // gone.
    const std::vector<std::uint8_t> expected = Joined({
        RouteBytes("0.0.0.0", 0, RTPROT_DHCP, 20, "10.77.0.254"),
        RouteBytes("0.0.0.0", 0, RTPROT_BOOT, 10, kServer),
        RouteBytes("10.77.0.0", 24, RTPROT_KERNEL, 0),
        RouteBytes(kServer, 32, RTPROT_STATIC, 1, nullptr, RT_TABLE_LOCAL),
        RouteBytes(kServer, 32, RTPROT_STATIC, 5),
        RouteBytes("10.100.0.1", 32, RTPROT_STATIC, 0, kServer),
    });
    EXPECT_EQ(std::vector<std::uint8_t>(kept.Data(), kept.Data() + kept.Size()), expected);
}

TEST(RouteReadingTest, TheServersHostRouteIsFoundInALaterDatagramAsTheKernelsOwnMessage) {
    const PrimaryAddresses primary = {{kLine, StrToAddr("10.77.0.2")}};
    // The reading as the route table fills it, here with no addresses to be had, and one handed
    // over whole with its addresses.
    RouteReading reading(NoAddresses());
    ASSERT_EQ(Receive(reading, TwoDatagrams()).state, WalkState::Done);
    MessageBuffer kept;
    ASSERT_EQ(Keep(kept, TwoDatagrams()).state, WalkState::Done);
    const RouteReading known(std::move(kept), primary);

    const std::vector<MIB_IPFORWARDROW> host = known.RowsTo(StrToAddr(kServer), 0xFFFFFFFFu);
    ASSERT_EQ(host.size(), 1u);  // the local table's route to it is no row
    EXPECT_EQ(host[0].dwForwardType, kForwardTypeDirect);
    EXPECT_EQ(AddrToStr(host[0].dwForwardNextHop), "10.77.0.2");
    EXPECT_EQ(host[0].dwForwardMetric1, 5u);
    EXPECT_EQ(known.MessageOf(host[0]), RouteBytes(kServer, 32, RTPROT_STATIC, 5));
    // The same route on the reading that could read no addresses: its row needs them.
    EXPECT_TRUE(reading.RowsTo(StrToAddr(kServer), 0xFFFFFFFFu).empty());
    EXPECT_TRUE(reading.MessageOf(host[0]).empty());
    std::vector<MIB_IPFORWARDROW> all;
    EXPECT_FALSE(reading.AppendAllRows(all));
    // Default routes through gateways need none.
    EXPECT_EQ(reading.RowsTo(0, 0), known.RowsTo(0, 0));
}

TEST(RouteReadingTest, EachAnswerHoldsTheRowsOfTheWholeSortedTableInTheirOrder) {
    MessageBuffer kept;
    ASSERT_EQ(Keep(kept, TwoDatagrams()).state, WalkState::Done);
    const RouteReading reading(std::move(kept), {{kLine, StrToAddr("10.77.0.2")}});
    std::vector<MIB_IPFORWARDROW> whole;
    ASSERT_TRUE(reading.AppendAllRows(whole));
    ASSERT_EQ(whole.size(), 5u);
    SortForwardRows(whole);
    const ForwardTable table(whole);
    const struct {
        const char* name;
        std::vector<MIB_IPFORWARDROW> lazy;
        std::vector<MIB_IPFORWARDROW> sorted;
    } cases[] = {
        {"the default routes", reading.RowsTo(0, 0), table.RowsTo(0, 0)},
        {"the server's host route", reading.RowsTo(StrToAddr(kServer), 0xFFFFFFFFu),
         table.RowsTo(StrToAddr(kServer), 0xFFFFFFFFu)},
        {"a network", reading.RowsTo(StrToAddr("10.77.0.0"), StrToAddr("255.255.255.0")),
         table.RowsTo(StrToAddr("10.77.0.0"), StrToAddr("255.255.255.0"))},
        {"no such mask", reading.RowsTo(StrToAddr("10.77.0.0"), StrToAddr("255.0.255.0")), {}},
        {"what holds the server", reading.RowsHolding(StrToAddr(kServer)), table.RowsHolding(StrToAddr(kServer))},
        {"what holds another host", reading.RowsHolding(StrToAddr("10.100.0.1")),
         table.RowsHolding(StrToAddr("10.100.0.1"))},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lazy, c.sorted) << c.name;
    // The booted default route sorts before the one DHCP gave, though it came second.
    ASSERT_EQ(cases[0].lazy.size(), 2u);
    EXPECT_EQ(AddrToStr(cases[0].lazy[0].dwForwardNextHop), kServer);
    EXPECT_EQ(cases[4].lazy.size(), 4u);  // both defaults, the line's network, the host route
    EXPECT_EQ(cases[5].lazy.size(), 3u);
}

TEST(RouteReadingTest, ADatagramCutShortOrWithAMessageCutShortKeepsNothing) {
    std::vector<std::vector<std::uint8_t>> datagrams = TwoDatagrams();
    MessageBuffer kept;
    std::memcpy(kept.Room(datagrams[0].size()), datagrams[0].data(), datagrams[0].size());
    ASSERT_EQ(KeepDatagram(kept, datagrams[0].size(), datagrams[0].size(), kAsked).state, WalkState::More);
    const std::size_t afterFirst = kept.Size();
    // Larger than the room it was read into: cut.
    std::vector<std::uint8_t> second = datagrams[1];
    std::memcpy(kept.Room(second.size()), second.data(), second.size());
    WalkResult walk = KeepDatagram(kept, second.size(), second.size() - 8, kAsked);
    EXPECT_EQ(walk.state, WalkState::Failed);
    EXPECT_EQ(walk.error, EMSGSIZE);
    EXPECT_EQ(kept.Size(), afterFirst);
    // A message that claims more than the datagram holds.
    second.resize(RouteBytes(kServer, 32, RTPROT_STATIC, 5).size() + 8);
    std::memcpy(kept.Room(second.size()), second.data(), second.size());
    walk = KeepDatagram(kept, second.size(), second.size(), kAsked);
    EXPECT_EQ(walk.state, WalkState::Failed);
    EXPECT_EQ(kept.Size(), afterFirst);
}

}  // namespace
}  // namespace tessarin::linux_platform
