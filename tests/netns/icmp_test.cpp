// ICMP echo on the real Linux layer, against a veth peer in namespaces of the test's own: the
// raw socket as root, with its read notices, and the ICMP library on the datagram socket as
// the unprivileged user nobody, admitted or not by the namespace's ping_group_range.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "netns_fixture.h"
#include "counting_toolkit.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/linux/linux_sockets.h"

namespace tessarin::testing_netns {
namespace {

using linux_platform::LinuxIcmpLibrary;
using linux_platform::LinuxSockets;

const std::uint32_t kPeer = ::inet_addr("10.77.0.1");
constexpr WindowHandle kWindow = 0x321;
constexpr std::uint32_t kIcmpReadMessage = 1282;
constexpr uid_t kNobody = 65534;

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

// The machine and its peer; beyond the peer, which forwards, three destinations that get an
// ICMP error from it: no route at all, an unreachable route, and a route that a request with
// TTL 1 cannot take.
class EchoLineTest : public NetnsTest {
protected:
    void SetUp() override {
        NetnsTest::SetUp();
        if (IsSkipped()) return;
        machine = AddNamespace("tess-im");
        peer = AddNamespace("tess-ip");
        JoinByLine(machine, peer);
        Ip(machine, "route add 10.77.8.0/23 via 10.77.0.1");
        Sysctl(peer, "net.ipv4.ip_forward=1");
        Ip(peer, "route add unreachable 10.77.9.9/32");
        Ip(peer, "route add 10.77.9.8/32 dev far");
        Enter(machine);
    }

    // Drops ICMP of that type in the peer at that hook.
    void PeerDrops(const char* hook, const char* type) {
        ASSERT_EQ(Shell("ip netns exec " + peer + " nft -f - <<'EOF'\n"
                        "table ip blackout {\n"
                        "  chain filter { type filter hook " + hook + " priority 0; icmp type " +
                        type + " drop; }\n"
                        "}\n"
                        "EOF"),
                  0);
    }

    std::string machine;
    std::string peer;
};

TEST_F(EchoLineTest, RawSocketReadsTheEchoReplyWithItsIpHeaderAndRearmsAfterEveryRead) {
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

TEST_F(EchoLineTest, OptionFourAtLevelZeroIsTheTimeToLiveOnTheWire) {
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

TEST_F(EchoLineTest, OtherOptionsPassOnlyWhereTheyMeanTheSame) {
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

TEST_F(EchoLineTest, NamesResolveToTheirFirstAddressAndUnknownOnesToNothing) {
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

// What a child running as nobody saw of one call of the library.
struct EchoOutcome {
    Module module = 0;
    Handle handle = 0;
    std::uint32_t answer = 0;
    ICMP_ECHO_REPLY reply{};
    std::uint8_t data[32] = {};
    std::int64_t milliseconds = 0;
};

// Runs `body` in a child that has dropped to uid and gid 65534 with no other groups, in this
// namespace, and hands back what it reported through a pipe.
std::vector<EchoOutcome> AsNobody(const std::function<std::vector<EchoOutcome>()>& body) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0) {
            _exit(3);
        }
        for (const auto& outcome : body()) {
            if (write(ends[1], &outcome, sizeof outcome) != sizeof outcome) _exit(4);
        }
        _exit(0);
    }
    close(ends[1]);
    std::vector<EchoOutcome> outcomes;
    EchoOutcome outcome;
    while (child > 0 && read(ends[0], &outcome, sizeof outcome) == sizeof outcome) {
        outcomes.push_back(outcome);
    }
    close(ends[0]);
    int status = 0;
    EXPECT_GT(child, 0);
    if (child > 0) {
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    return outcomes;
}

std::uint8_t Pattern(std::size_t i, int round) {
    return static_cast<std::uint8_t>(i * 7 + round);
}

// Opens the library and one echo handle, then sends one echo per destination.
std::vector<EchoOutcome> Echoes(const std::vector<std::uint32_t>& destinations, std::uint8_t ttl,
                                std::uint32_t timeout, std::uint32_t spareReplyBytes = 8) {
    LinuxIcmpLibrary library;
    EchoOutcome first;
    first.module = library.LoadLibraryA("ICMP.DLL");
    first.handle = library.IcmpCreateFile();
    std::vector<EchoOutcome> outcomes;
    for (std::size_t round = 0; round < destinations.size(); ++round) {
        EchoOutcome outcome = first;
        std::uint8_t request[sizeof outcome.data];
        for (std::size_t i = 0; i < sizeof request; ++i) {
            request[i] = Pattern(i, static_cast<int>(round));
        }
        IP_OPTION_INFORMATION options;
        options.Ttl = ttl;
        std::vector<std::uint8_t> reply(sizeof(ICMP_ECHO_REPLY) + sizeof request + spareReplyBytes);
        const auto start = std::chrono::steady_clock::now();
        outcome.answer = library.IcmpSendEcho(first.handle, destinations[round], request,
                                              sizeof request, &options, reply.data(),
                                              static_cast<std::uint32_t>(reply.size()), timeout);
        outcome.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
        std::memcpy(&outcome.reply, reply.data(), sizeof outcome.reply);
        std::memcpy(outcome.data, reply.data() + sizeof outcome.reply, sizeof outcome.data);
        outcomes.push_back(outcome);
    }
    library.IcmpCloseHandle(first.handle);
    return outcomes;
}

class IcmpLibraryTest : public EchoLineTest {
protected:
    void AdmitEveryGroup() { Sysctl(machine, "net.ipv4.ping_group_range='0 2147483647'"); }
};

TEST_F(IcmpLibraryTest, AnAdmittedUserGetsThePeersRepliesOneAfterAnother) {
    AdmitEveryGroup();
    constexpr std::uint32_t kTimeout = 2000;
    const auto outcomes = AsNobody([] { return Echoes({kPeer, kPeer, kPeer}, 64, kTimeout); });
    ASSERT_EQ(outcomes.size(), 3u);
    for (std::size_t round = 0; round < outcomes.size(); ++round) {
        const auto& o = outcomes[round];
        EXPECT_NE(o.module, 0u);
        EXPECT_NE(o.handle, kInvalidHandleValue);
        EXPECT_EQ(o.answer, 1u) << round;
        EXPECT_EQ(o.reply.Status, kIpSuccess) << round;
        EXPECT_EQ(o.reply.Address, kPeer) << round;
        EXPECT_LT(o.reply.RoundTripTime, kTimeout) << round;
        EXPECT_LE(o.reply.RoundTripTime, o.milliseconds) << round;
        // Each reply echoes its own request's data.
        EXPECT_EQ(o.reply.DataSize, sizeof o.data) << round;
        for (std::size_t i = 0; i < sizeof o.data; ++i) {
            EXPECT_EQ(o.data[i], Pattern(i, static_cast<int>(round))) << round << "/" << i;
        }
    }
    LinuxIcmpLibrary library;
    for (const char* entry : {"IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho"}) {
        EXPECT_TRUE(library.GetProcAddress(outcomes[0].module, entry)) << entry;
    }
    EXPECT_FALSE(library.GetProcAddress(outcomes[0].module, "IcmpParseReplies"));
}

TEST_F(IcmpLibraryTest, AReplyThatComesAfterItsTimeOutIsNotTakenForTheNextRequest) {
    AdmitEveryGroup();
    const auto outcomes = AsNobody([] {
        LinuxIcmpLibrary library;
        const Handle handle = library.IcmpCreateFile();
        std::vector<EchoOutcome> results;
        for (const std::uint32_t timeout : {0u, 2000u}) {
            EchoOutcome o;
            o.handle = handle;
            const std::uint8_t request[4] = {static_cast<std::uint8_t>(timeout), 0x11, 0x22, 0x33};
            std::uint8_t reply[sizeof(ICMP_ECHO_REPLY) + sizeof request + 8] = {};
            o.answer = library.IcmpSendEcho(handle, kPeer, request, sizeof request, nullptr,
                                            reply, sizeof reply, timeout);
            std::memcpy(&o.reply, reply, sizeof o.reply);
            std::memcpy(o.data, reply + sizeof o.reply, sizeof request);
            results.push_back(o);
            // Time for the first request's reply to arrive and wait in the socket.
            usleep(200 * 1000);
        }
        return results;
    });
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].answer, 0u);
    EXPECT_EQ(outcomes[1].answer, 1u);
    EXPECT_EQ(outcomes[1].reply.DataSize, 4u);
    EXPECT_EQ(outcomes[1].data[0], static_cast<std::uint8_t>(2000u));
}

TEST_F(IcmpLibraryTest, AReplyBufferWithoutRoomForTheEchoAndItsHeaderGetsNothing) {
    AdmitEveryGroup();
    const auto tooSmall = AsNobody([] { return Echoes({kPeer}, 64, 2000, 7); });
    ASSERT_EQ(tooSmall.size(), 1u);
    EXPECT_EQ(tooSmall[0].answer, 0u);
    const auto justRight = AsNobody([] { return Echoes({kPeer}, 64, 2000, 8); });
    ASSERT_EQ(justRight.size(), 1u);
    EXPECT_EQ(justRight[0].answer, 1u);
}

TEST_F(IcmpLibraryTest, WithoutAnAnswerTheCallEndsAtTheTimeOutWithNoReply) {
    AdmitEveryGroup();
    constexpr std::uint32_t kTimeout = 700;
    const struct {
        const char* hook;
        const char* type;
    } rows[] = {{"input", "echo-request"}, {"output", "echo-reply"}};
    for (const auto& row : rows) {
        Shell("ip netns exec " + peer + " nft delete table ip blackout 2>/dev/null");
        PeerDrops(row.hook, row.type);
        const auto outcomes = AsNobody([] { return Echoes({kPeer}, 64, kTimeout); });
        ASSERT_EQ(outcomes.size(), 1u) << row.type;
        EXPECT_NE(outcomes[0].handle, kInvalidHandleValue);
        EXPECT_EQ(outcomes[0].answer, 0u) << row.type;
        EXPECT_LE(outcomes[0].milliseconds, kTimeout + 1000) << row.type;
    }
}

TEST_F(IcmpLibraryTest, ErrorsFromTheNetworkAreOneReplyWithTheirStatusAndTheReporter) {
    AdmitEveryGroup();
    const struct {
        const char* destination;
        std::uint8_t ttl;
        std::uint32_t status;
    } rows[] = {
        {"10.77.8.8", 64, kIpDestNetUnreachable},  // the peer has no route there
        {"10.77.9.9", 64, kIpDestHostUnreachable},
        {"10.77.9.8", 1, kIpTtlExpiredTransit},
    };
    for (const auto& row : rows) {
        const std::uint32_t destination = ::inet_addr(row.destination);
        const auto outcomes =
            AsNobody([&] { return Echoes({destination}, row.ttl, 2000); });
        ASSERT_EQ(outcomes.size(), 1u) << row.destination;
        EXPECT_EQ(outcomes[0].answer, 1u) << row.destination;
        EXPECT_EQ(outcomes[0].reply.Status, row.status) << row.destination;
        EXPECT_EQ(outcomes[0].reply.Address, kPeer) << row.destination;
    }
}

TEST_F(IcmpLibraryTest, TheLibraryLoadsOnlyWhileTheRangeAdmitsTheUser) {
    // Loading and opening a handle, nothing sent.
    const auto open = [] {
        LinuxIcmpLibrary library;
        EchoOutcome o;
        o.module = library.LoadLibraryA("ICMP.DLL");
        o.handle = library.IcmpCreateFile();
        return std::vector<EchoOutcome>{o};
    };
    const struct {
        const char* range;
        bool admitted;
    } rows[] = {{"'1 0'", false}, {"'65534 65534'", true}, {"'0 65533'", false}};
    for (const auto& row : rows) {
        Sysctl(machine, std::string("net.ipv4.ping_group_range=") + row.range);
        const auto outcomes = AsNobody(open);
        ASSERT_EQ(outcomes.size(), 1u) << row.range;
        EXPECT_EQ(outcomes[0].module != 0, row.admitted) << row.range;
        EXPECT_EQ(outcomes[0].handle != kInvalidHandleValue, row.admitted) << row.range;
    }
}

TEST_F(IcmpLibraryTest, TheWaitForAReplyKeepsTheWindowAliveAndAClosedWindowEndsItAsATimeOut) {
    AdmitEveryGroup();
    constexpr std::uint32_t kTimeout = 4000;
    const struct {
        const char* name;
        bool peerSilent;
        int closeAfter;  // -1: never
        std::uint32_t answer;
    } rows[] = {{"a reply comes while pumping", false, -1, 1},
                {"a close ends the wait", true, 5, 0}};
    for (const auto& row : rows) {
        Shell("ip netns exec " + peer + " nft delete table ip blackout 2>/dev/null");
        if (row.peerSilent) PeerDrops("input", "echo-request");
        const auto outcomes = AsNobody([&] {
            sim::SimKernel kernel;
            CountingToolkit toolkit(kernel, row.closeAfter);
            LinuxIcmpLibrary library(toolkit);
            EchoOutcome o;
            o.handle = library.IcmpCreateFile();
            const std::uint8_t request[4] = {1, 2, 3, 4};
            std::uint8_t reply[sizeof(ICMP_ECHO_REPLY) + sizeof request + 8] = {};
            const auto start = std::chrono::steady_clock::now();
            o.answer = library.IcmpSendEcho(o.handle, kPeer, request, sizeof request, nullptr, reply,
                                            sizeof reply, kTimeout);
            o.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start).count();
            // The passes go back in the module field; the handle is closed with the library.
            o.module = static_cast<Module>(toolkit.passes);
            return std::vector<EchoOutcome>{o};
        });
        ASSERT_EQ(outcomes.size(), 1u) << row.name;
        EXPECT_EQ(outcomes[0].answer, row.answer) << row.name;
        if (row.closeAfter >= 0) {
            EXPECT_EQ(outcomes[0].module, static_cast<Module>(row.closeAfter)) << row.name;
            // Ended by the close, long before its time-out.
            EXPECT_LT(outcomes[0].milliseconds, kTimeout / 2) << row.name;
        }
    }
}

}  // namespace
}  // namespace tessarin::testing_netns
