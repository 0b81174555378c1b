// The sockets of the real Linux layer as root, in namespaces of the test's own: the raw ICMP
// socket against a veth peer (its read notices, the IP-level options), name resolution, and
// look-ups while DNS answers are dropped.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "counting_toolkit.h"
#include "echo_line_fixture.h"
#include "platform/linux/linux_sockets.h"

namespace tessarin::testing_netns {
namespace {

using linux_platform::LinuxSockets;

constexpr WindowHandle kWindow = 0x321;
constexpr std::uint32_t kIcmpReadMessage = 1282;

struct RecordingNotifier : ReadNotifier {
    struct Watch {
        std::intptr_t descriptor;
        WindowHandle window;
        std::uint32_t msg;
    };
    void WatchReadable(std::intptr_t descriptor, WindowHandle window, std::uint32_t msg) override {
        watches.push_back({descriptor, window, msg});
    }
    void Rearm(std::intptr_t descriptor) override { rearms.push_back(descriptor); }
    void Unwatch(std::intptr_t descriptor) override { unwatches.push_back(descriptor); }

    std::vector<Watch> watches;
    std::vector<std::intptr_t> rearms;
    std::vector<std::intptr_t> unwatches;
};

// An echo request as a raw socket sends it: identifier and sequence in network order, and
// the RFC 1071 checksum, without which the peer does not answer.
std::vector<std::uint8_t> EchoRequest(std::uint16_t id, std::uint16_t sequence,
                                      const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> m(8 + payload.size());
    m[0] = 8;
    m[4] = static_cast<std::uint8_t>(id >> 8);
    m[5] = static_cast<std::uint8_t>(id);
    m[6] = static_cast<std::uint8_t>(sequence >> 8);
    m[7] = static_cast<std::uint8_t>(sequence);
    std::copy(payload.begin(), payload.end(), m.begin() + 8);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < m.size(); i += 2) {
        sum += std::uint32_t{m[i]} << 8 | (i + 1 < m.size() ? m[i + 1] : 0u);
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    m[2] = static_cast<std::uint8_t>(~sum >> 8);
    m[3] = static_cast<std::uint8_t>(~sum);
    return m;
}

bool Readable(Socket s, int milliseconds) {
    pollfd watch{static_cast<int>(s), POLLIN, 0};
    return poll(&watch, 1, milliseconds) == 1;
}

std::uint32_t SourceOf(const std::uint8_t* ipHeader) {
    std::uint32_t address;
    std::memcpy(&address, ipHeader + 12, 4);
    return address;
}

class LinuxSocketsTest : public EchoLineTest {};

TEST_F(LinuxSocketsTest, RawSocketReadsTheEchoReplyWithItsIpHeaderAndRearmsAfterEveryRead) {
    RecordingNotifier notifier;
    LinuxSockets sockets{notifier};
    const Socket s = sockets.socket(kAfInet, kSockRaw, kIpProtoIcmp);
    ASSERT_NE(s, kInvalidSocket);
    EXPECT_EQ(sockets.WSAAsyncSelect(s, kWindow, kIcmpReadMessage, kFdRead), 0);
    ASSERT_EQ(notifier.watches.size(), 1u);
    EXPECT_EQ(notifier.watches[0].descriptor, s);
    EXPECT_EQ(notifier.watches[0].window, kWindow);
    EXPECT_EQ(notifier.watches[0].msg, kIcmpReadMessage);

    // Non-blocking: nothing to read is a failed read at once, and the notice is re-armed.
    std::vector<std::uint8_t> buffer(64, 0xEE);
    SockAddrIn from;
    EXPECT_EQ(sockets.recvfrom(s, buffer.data(), static_cast<int>(buffer.size()), 0, from),
              kSocketError);
    EXPECT_EQ(notifier.rearms, std::vector<std::intptr_t>{s});

    const std::vector<std::uint8_t> payload(16, 0xA7);
    const auto request = EchoRequest(0x4D2, 7, payload);
    SockAddrIn to;
    to.sin_addr = kPeer;
    ASSERT_EQ(sockets.sendto(s, request.data(), static_cast<int>(request.size()), 0, to),
              static_cast<int>(request.size()));
    ASSERT_TRUE(Readable(s, 2000));
    constexpr int kReplyLength = 20 + 8 + 16;
    EXPECT_EQ(sockets.recvfrom(s, buffer.data(), static_cast<int>(buffer.size()), 0, from),
              kReplyLength);
    EXPECT_EQ(buffer[0], 0x45);
    EXPECT_EQ(SourceOf(buffer.data()), kPeer);
    EXPECT_EQ(from.sin_addr, kPeer);
    EXPECT_EQ(buffer[20], 0);  // echo reply
    EXPECT_EQ(buffer[24], 0x04);
    EXPECT_EQ(buffer[25], 0xD2);
    EXPECT_EQ(buffer[27], 7);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 28, buffer.begin() + kReplyLength),
              payload);
    EXPECT_EQ(buffer[kReplyLength], 0xEE);
    EXPECT_EQ(notifier.rearms.size(), 2u);

    // A buffer shorter than the datagram gets its first bytes; the rest is gone with it.
    const auto second = EchoRequest(0x4D2, 8, payload);
    ASSERT_EQ(sockets.sendto(s, second.data(), static_cast<int>(second.size()), 0, to),
              static_cast<int>(second.size()));
    ASSERT_TRUE(Readable(s, 2000));
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(sockets.recvfrom(s, buffer.data(), 10, 0, from), 10);
    EXPECT_EQ(buffer[0], 0x45);
    EXPECT_EQ(buffer[9], IPPROTO_ICMP);
    EXPECT_EQ(buffer[10], 0xEE);
    EXPECT_EQ(sockets.recvfrom(s, buffer.data(), static_cast<int>(buffer.size()), 0, from),
              kSocketError);
    EXPECT_EQ(notifier.rearms, (std::vector<std::intptr_t>{s, s, s, s}));
    EXPECT_TRUE(notifier.unwatches.empty());

    EXPECT_EQ(sockets.closesocket(s), 0);
    EXPECT_EQ(notifier.unwatches, std::vector<std::intptr_t>{s});
    EXPECT_EQ(fcntl(static_cast<int>(s), F_GETFD), -1);
}

TEST_F(LinuxSocketsTest, OptionFourAtLevelZeroIsTheTimeToLiveOnTheWire) {
    RecordingNotifier notifier;
    LinuxSockets sockets{notifier};
    const Socket s = sockets.socket(kAfInet, kSockRaw, kIpProtoIcmp);
    ASSERT_NE(s, kInvalidSocket);
    const int ttl = 64;
    EXPECT_EQ(sockets.setsockopt(s, kIpProtoIp, kIpOptionTtl, &ttl, sizeof ttl), 0);
    int set = 0;
    socklen_t length = sizeof set;
    ASSERT_EQ(getsockopt(static_cast<int>(s), IPPROTO_IP, IP_TTL, &set, &length), 0);
    EXPECT_EQ(set, 64);

    // With TTL 1 the peer cannot forward the request and says so.
    const int one = 1;
    ASSERT_EQ(sockets.setsockopt(s, kIpProtoIp, kIpOptionTtl, &one, sizeof one), 0);
    const auto request = EchoRequest(0x99, 1, std::vector<std::uint8_t>(8, 0x5A));
    SockAddrIn to;
    to.sin_addr = ::inet_addr("10.77.9.8");
    ASSERT_EQ(sockets.sendto(s, request.data(), static_cast<int>(request.size()), 0, to),
              static_cast<int>(request.size()));
    ASSERT_TRUE(Readable(s, 2000));
    std::uint8_t buffer[128];
    SockAddrIn from;
    ASSERT_GE(sockets.recvfrom(s, buffer, sizeof buffer, 0, from), 28);
    EXPECT_EQ(buffer[20], 11);  // time exceeded
    EXPECT_EQ(from.sin_addr, kPeer);
    sockets.closesocket(s);
}

TEST_F(LinuxSocketsTest, OtherOptionsPassOnlyWhereTheyMeanTheSame) {
    RecordingNotifier notifier;
    LinuxSockets sockets{notifier};
    const Socket s = sockets.socket(kAfInet, kSockRaw, kIpProtoIcmp);
    ASSERT_NE(s, kInvalidSocket);
    const struct {
        int level;
        int name;
        int value;
        int answer;
        int linuxName;  // read back at IPPROTO_IP when the call succeeds
    } rows[] = {
        {kIpProtoIp, 3, 0x10, 0, IP_TOS},
        {kIpProtoIp, 2, 1, 0, IP_HDRINCL},
        {kIpProtoIp, 99, 1, kSocketError, 0},
        {7, kIpOptionTtl, 1, kSocketError, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sockets.setsockopt(s, row.level, row.name, &row.value, sizeof row.value),
                  row.answer)
            << row.level << "/" << row.name;
        if (row.answer != 0) continue;
        int read = 0;
        socklen_t length = sizeof read;
        ASSERT_EQ(getsockopt(static_cast<int>(s), IPPROTO_IP, row.linuxName, &read, &length), 0);
        EXPECT_EQ(read, row.value) << row.name;
    }
    sockets.closesocket(s);
}

TEST_F(LinuxSocketsTest, NamesResolveToTheirFirstAddressAndUnknownOnesToNothing) {
    RecordingNotifier notifier;
    LinuxSockets sockets{notifier};
    EXPECT_EQ(sockets.inet_addr("10.77.0.1"), kPeer);
    EXPECT_EQ(sockets.inet_addr("ten.seventy-seven"), 0xFFFFFFFFu);

    const auto local = sockets.gethostbyname("localhost");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->h_length, 4);
    ASSERT_FALSE(local->h_addr_list.empty());
    EXPECT_EQ(local->h_addr_list[0], ::inet_addr("127.0.0.1"));
    // The machine's namespace has no route to a name server: the query cannot leave it.
    EXPECT_FALSE(sockets.gethostbyname("no-such-host.invalid").has_value());
}

// ---- name look-ups while DNS answers are dropped ---------------------------------------------

// Bounded, the window alive meanwhile, and given up at once when the window closes. The resolver
// is pointed at a server whose questions the namespace drops, through a private mount of
// resolv.conf in a child process.

using namespace std::chrono_literals;
using linux_platform::ResolveIPv4;
using linux_platform::WaitPump;

struct LookupOutcome {
    std::uint32_t count = 0;
    std::uint32_t first = 0;
    int passes = 0;
    std::int64_t milliseconds = 0;
    bool mounted = false;
};

class LookupTest : public NetnsTest {
protected:
    void SetUp() override {
        NetnsTest::SetUp();
        if (IsSkipped()) return;
        const std::string ns = AddNamespace("look");
        ASSERT_EQ(Shell("ip netns exec " + ns + " nft -f - <<'EOF'\n"
                        "table inet nodns {\n"
                        "  chain in { type filter hook input priority 0; udp dport 53 drop; tcp dport 53 drop; }\n"
                        "}\n"
                        "EOF"),
                  0);
        Enter(ns);
        char folder[] = "/tmp/tessarin-lookup-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        std::ofstream(folder_ + "/resolv.conf") << "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
        std::ofstream(folder_ + "/hosts") << "127.0.0.1 localhost\n10.77.0.9 known.isp.test\n";
    }

    void TearDown() override {
        if (!folder_.empty()) Shell("rm -rf '" + folder_ + "'");
        NetnsTest::TearDown();
    }

    // Looks `name` up in a child whose resolv.conf and hosts are the test's.
    LookupOutcome LookUp(const std::string& name, int closeAfter, std::chrono::milliseconds limit) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            alarm(30);
            LookupOutcome o;
            o.mounted = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        mount((folder_ + "/resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0 &&
                        mount((folder_ + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
            if (o.mounted) {
                sim::SimKernel kernel;
                CountingToolkit toolkit(kernel, closeAfter);
                const auto start = std::chrono::steady_clock::now();
                const auto addresses = ResolveIPv4(name, WaitPump(toolkit), limit);
                o.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start).count();
                o.count = static_cast<std::uint32_t>(addresses.size());
                o.first = addresses.empty() ? 0 : addresses.front();
                o.passes = toolkit.passes;
            }
            const bool written = write(ends[1], &o, sizeof o) == sizeof o;
            // The given-up look-up's thread may still wait on the resolver: not waited for.
            _exit(written ? 0 : 1);
        }
        close(ends[1]);
        LookupOutcome o;
        EXPECT_EQ(read(ends[0], &o, sizeof o), static_cast<ssize_t>(sizeof o));
        close(ends[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(o.mounted) << "the test's resolv.conf and hosts in place";
        return o;
    }

    std::string folder_;
};

TEST_F(LookupTest, ALookUpWithoutAnswersIsBoundedAndKeepsTheWindowAlive) {
    const LookupOutcome o = LookUp("ftp.isp.test", -1, 1000ms);
    EXPECT_EQ(o.count, 0u);
    EXPECT_GE(o.milliseconds, 1000);
    EXPECT_LT(o.milliseconds, 5000);  // not the resolver's own time-outs
    EXPECT_GT(o.passes, 10);          // the window's messages handled all along
}

TEST_F(LookupTest, AClosedWindowEndsTheLookUpAtOnce) {
    const LookupOutcome o = LookUp("ftp.isp.test", 5, 5000ms);
    EXPECT_EQ(o.count, 0u);
    EXPECT_EQ(o.passes, 5);
    EXPECT_LT(o.milliseconds, 2500);
}

TEST_F(LookupTest, AnAnswerStillComesBackFromTheThread) {
    const LookupOutcome o = LookUp("known.isp.test", -1, 5000ms);
    EXPECT_EQ(o.count, 1u);
    EXPECT_EQ(o.first, ::inet_addr("10.77.0.9"));
}

}  // namespace
}  // namespace tessarin::testing_netns
