// The ICMP library of the real Linux layer on the datagram socket, against a veth peer in
// namespaces of the test's own, as the unprivileged user nobody, admitted or not by the
// namespace's ping_group_range.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "counting_toolkit.h"
#include "echo_line_fixture.h"
#include "platform/linux/linux_icmp_library.h"

namespace tessarin::testing_netns {
namespace {

using linux_platform::LinuxIcmpLibrary;

constexpr uid_t kNobody = 65534;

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

class LinuxIcmpLibraryTest : public EchoLineTest {
protected:
    void AdmitEveryGroup() { Sysctl(machine, "net.ipv4.ping_group_range='0 2147483647'"); }
};

TEST_F(LinuxIcmpLibraryTest, AnAdmittedUserGetsThePeersRepliesOneAfterAnother) {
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

TEST_F(LinuxIcmpLibraryTest, AReplyThatComesAfterItsTimeOutIsNotTakenForTheNextRequest) {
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

TEST_F(LinuxIcmpLibraryTest, AReplyBufferWithoutRoomForTheEchoAndItsHeaderGetsNothing) {
    AdmitEveryGroup();
    const auto tooSmall = AsNobody([] { return Echoes({kPeer}, 64, 2000, 7); });
    ASSERT_EQ(tooSmall.size(), 1u);
    EXPECT_EQ(tooSmall[0].answer, 0u);
    const auto justRight = AsNobody([] { return Echoes({kPeer}, 64, 2000, 8); });
    ASSERT_EQ(justRight.size(), 1u);
    EXPECT_EQ(justRight[0].answer, 1u);
}

TEST_F(LinuxIcmpLibraryTest, WithoutAnAnswerTheCallEndsAtTheTimeOutWithNoReply) {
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

TEST_F(LinuxIcmpLibraryTest, ErrorsFromTheNetworkAreOneReplyWithTheirStatusAndTheReporter) {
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

TEST_F(LinuxIcmpLibraryTest, TheLibraryLoadsOnlyWhileTheRangeAdmitsTheUser) {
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

TEST_F(LinuxIcmpLibraryTest, TheWaitForAReplyKeepsTheWindowAliveAndAClosedWindowEndsItAsATimeOut) {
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
