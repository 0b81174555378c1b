// The interfaces' byte counters of the real Linux layer: what was sent over a veth line, and more
// than a 32-bit counter holds through the namespace's own loopback.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/ipv4_address.h"
#include "line_fixture.h"

namespace tessarin::testing_netns {
namespace {

TEST_F(LineTest, CountersGrowByWhatWasSentOverTheLine) {
    LinuxIpHelper helper;
    MIB_IF_ROW2 before;
    before.InterfaceIndex = lineIndex;
    ASSERT_EQ(helper.GetIfEntry2(before), kErrorSuccess);

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = StrToAddr("10.77.0.1");
    const std::string payload(1000, 'x');
    constexpr int kDatagrams = 20;
    for (int i = 0; i < kDatagrams; ++i) {
        ASSERT_EQ(sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(payload.size()));
    }
    close(fd);

    MIB_IF_ROW2 after;
    after.InterfaceIndex = lineIndex;
    ASSERT_EQ(helper.GetIfEntry2(after), kErrorSuccess);
    // Each datagram carries Ethernet, IP and UDP headers; ARP adds a little.
    const std::uint64_t sent = after.OutOctets - before.OutOctets;
    EXPECT_GE(sent, kDatagrams * (1000u + 8 + 20 + 14));
    EXPECT_LE(sent, kDatagrams * (1000u + 8 + 20 + 14) + 1000);
    EXPECT_GT(after.InOctets, before.InOctets);  // the peer's port-unreachable answers
    EXPECT_EQ(after.Alias, "line");  // the interface's name comes with its counters

    MIB_IF_ROW2 missing;
    missing.InterfaceIndex = 999999;
    EXPECT_EQ(helper.GetIfEntry2(missing), kErrorNotFound);
}

// More bytes than a 32-bit counter holds, through the namespace's own loopback (which counts
// each byte once as sent and once as received): the counters come whole, 64 bits wide.
TEST_F(LineTest, CountersPastFourGibibytesComeWhole) {
    constexpr std::uint64_t kBytes = (std::uint64_t{17} << 30) / 4;  // 4.25 GiB
    LinuxIpHelper helper;
    MIB_IF_ROW2 before;
    before.InterfaceIndex = if_nametoindex("lo");
    ASSERT_EQ(helper.GetIfEntry2(before), kErrorSuccess);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = StrToAddr("127.0.0.1");
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const int sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(sender, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const int receiver = accept(listener, nullptr, nullptr);
    ASSERT_GE(receiver, 0);
    std::thread sink([receiver] {
        std::vector<char> buffer(1 << 20);
        while (read(receiver, buffer.data(), buffer.size()) > 0) {
        }
    });
    const std::vector<char> chunk(1 << 20, 'x');
    std::uint64_t written = 0;
    while (written < kBytes) {
        const ssize_t n = write(sender, chunk.data(), chunk.size());
        if (n <= 0) break;
        written += static_cast<std::uint64_t>(n);
    }
    close(sender);
    sink.join();
    close(receiver);
    close(listener);
    ASSERT_GE(written, kBytes);

    MIB_IF_ROW2 after;
    after.InterfaceIndex = before.InterfaceIndex;
    ASSERT_EQ(helper.GetIfEntry2(after), kErrorSuccess);
    // The payload, with the headers of the segments and the acknowledgements on top.
    for (const std::uint64_t grown : {after.OutOctets - before.OutOctets, after.InOctets - before.InOctets}) {
        EXPECT_GE(grown, written);
        EXPECT_LE(grown, written + written / 50);
    }
}

}  // namespace
}  // namespace tessarin::testing_netns
