// The probe that fixes the ICMP mode, the echo request and reply forms, and the echo component
// on both of its paths, against the simulated sockets and ICMP library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/icmp.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

using Bytes = std::vector<std::uint8_t>;

using sim::Octets;

constexpr IPv4Address kTarget = Octets(192, 0, 2, 7);
constexpr IPv4Address kOther = Octets(203, 0, 113, 5);

std::uint16_t U16At(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t U32At(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

void PutU32At(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The receiver's check, done the way the wire reads it: big-endian words, a zero byte padding
// an odd end, carries added back. A message with a valid checksum sums to 0xFFFF.
std::uint16_t WireOnesComplementSum(const Bytes& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint32_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        sum += std::uint32_t{bytes[i]} << 8 | low;
        sum = (sum & 0xFFFFu) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(sum);
}

// A datagram as a raw ICMP socket hands it over: a 20-byte IPv4 header without options from
// `source`, then the ICMP message.
Bytes Datagram(IPv4Address source, const Bytes& icmp, std::uint8_t versionAndLength = 0x45) {
    Bytes datagram(20 + icmp.size(), 0);
    std::copy(icmp.begin(), icmp.end(), datagram.begin() + 20);
    datagram[0] = versionAndLength;
    datagram[8] = 64;  // time-to-live
    datagram[9] = 1;   // ICMP
    PutU32At(datagram, 12, source);
    return datagram;
}

// The peer's echo reply to a request: the request's bytes with type 0.
Bytes ReplyTo(const Bytes& request, IPv4Address source) {
    Bytes reply = Datagram(source, request);
    reply[20] = 0;
    return reply;
}

std::uint16_t IdentifierOf(const TPing& ping) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&ping) & 0xFFFFu);
}

std::size_t Count(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

bool AnyEchoCall(const std::vector<std::string>& calls) {
    return std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
        return call == "IcmpCreateFile" || call == "IcmpCloseHandle" || call == "IcmpSendEcho";
    });
}

struct Outcome {
    TPing* sender;
    std::int32_t status;
    IPv4Address ip;
    std::int32_t roundtime;
};

class IcmpTest : public ::testing::Test {
protected:
    TPingEvent Recorder() {
        return [this](TPing* sender, std::int32_t status, IPv4Address ip, std::int32_t roundtime) {
            outcomes.push_back(Outcome{sender, status, ip, roundtime});
        };
    }

    void ExpectOneOutcome(const TPing& ping, std::int32_t status, IPv4Address ip,
                          std::int32_t roundtime) {
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].sender, &ping);
        EXPECT_EQ(outcomes[0].status, status);
        EXPECT_EQ(outcomes[0].ip, ip);
        EXPECT_EQ(outcomes[0].roundtime, roundtime);
    }

    sim::SimFiles files;
    sim::SimProcess process{files};
    sim::SimSockets& sockets = process.sockets;
    sim::SimIcmpLibrary& library = process.icmpLibrary;
    sim::SimKernel& kernel = process.kernel;
    sim::SimToolkit& toolkit = process.toolkit;
    Platform& platform = process.platform;
    std::vector<Outcome> outcomes;
};

// ---- The probe ------------------------------------------------------------------------------

TEST_F(IcmpTest, ProbeFixesTheModeFromWhatTheSystemOffers) {
    const struct {
        const char* name;
        bool rawSockets;
        int optionAnswer;
        bool loadable;
        std::uint8_t mode;
        bool loaded;
    } rows[] = {
        {"no raw socket, library", false, 0, true, 0, true},
        {"no raw socket, no library", false, 0, false, 4, false},
        {"option accepted", true, 0, true, 1, false},
        {"option refused, library", true, kSocketError, true, 2, true},
        {"option refused, no library", true, kSocketError, false, 3, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimProcess p(files);
        p.sockets.rawSocketsAllowed = row.rawSockets;
        p.sockets.setsockoptAnswer = row.optionAnswer;
        p.icmpLibrary.loadable = row.loadable;

        auto icmp = std::make_unique<IcmpFacility>(p.sockets, p.icmpLibrary);

        EXPECT_EQ(static_cast<int>(icmp->Mode()), row.mode);
        EXPECT_EQ(icmp->LibraryLoaded(), row.loaded);
        const std::vector<std::string> probed{"socket", "setsockopt", "closesocket"};
        const std::vector<std::string> refused{"socket"};
        EXPECT_EQ(p.sockets.calls, row.rawSockets ? probed : refused);
        EXPECT_TRUE(p.sockets.open.empty());  // the probe socket is not kept
        if (row.mode == 1) {
            EXPECT_TRUE(p.icmpLibrary.calls.empty());
        } else {
            // The error mode is set before the load, so a missing library raises no box.
            ASSERT_GE(p.icmpLibrary.calls.size(), 2u);
            EXPECT_EQ(p.icmpLibrary.calls[0], "SetErrorMode");
            EXPECT_EQ(p.icmpLibrary.calls[1], "LoadLibraryA");
            EXPECT_EQ(p.icmpLibrary.errorMode, std::optional<std::uint32_t>(0x8000));
        }
        EXPECT_EQ(Count(p.icmpLibrary.calls, "FreeLibrary"), 0u);

        icmp.reset();
        EXPECT_EQ(Count(p.icmpLibrary.calls, "FreeLibrary"), row.loaded ? 1u : 0u);
    }
}

TEST_F(IcmpTest, LibraryLackingAnEntryPointCountsAsMissingAndIsNeverCalled) {
    for (const char* missing : {"IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho"}) {
        for (const bool rawSockets : {false, true}) {
            SCOPED_TRACE(std::string(missing) + (rawSockets ? ", raw socket" : ", no raw socket"));
            sim::SimProcess p(files);
            p.sockets.rawSocketsAllowed = rawSockets;
            p.sockets.setsockoptAnswer = kSocketError;
            p.icmpLibrary.missingEntryPoints = {missing};

            auto icmp = std::make_unique<IcmpFacility>(p.sockets, p.icmpLibrary);
            EXPECT_EQ(static_cast<int>(icmp->Mode()), rawSockets ? 3 : 4);
            EXPECT_FALSE(icmp->LibraryLoaded());
            EXPECT_EQ(Count(p.icmpLibrary.calls, "FreeLibrary"), 1u);  // released at once

            {
                TPing ping(p.platform, *icmp);
                ping.SetHostname("192.0.2.7");
                if (rawSockets) {
                    ping.Ping();
                    EXPECT_EQ(p.sockets.sent.size(), 1u);
                } else {
                    EXPECT_THROW(ping.Ping(), EICMPError);
                }
            }
            icmp.reset();
            EXPECT_FALSE(AnyEchoCall(p.icmpLibrary.calls));
            EXPECT_EQ(Count(p.icmpLibrary.calls, "FreeLibrary"), 1u);
        }
    }
}

// ---- Checksum, clock and request ------------------------------------------------------------

TEST(InternetChecksum, KnownVectors) {
    const struct {
        const char* name;
        Bytes data;
        std::uint16_t expected;  // stored least significant byte first
    } rows[] = {
        // The example of RFC 1071: network-order checksum 0x220d.
        {"RFC 1071 example", {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x0D22},
        {"empty", {}, 0xFFFF},
        {"all zeros", {0, 0, 0, 0, 0, 0}, 0xFFFF},
        {"one byte", {0x01}, 0xFFFE},
        {"three bytes", {0x01, 0x02, 0x03}, 0xFDFB},
        {"all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 0x0000},
        {"carry folded twice", {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}, 0xFFFE},
        {"longest request, all ones", Bytes(267, 0xFF), 0xFF00},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InternetChecksum(row.data.data(), row.data.size()), row.expected);
    }
}

TEST(InternetChecksum, OddLengthCountsTheLastByteAsIfAZeroByteFollowed) {
    for (const Bytes& odd :
         {Bytes{0x01}, Bytes{0x12, 0x34, 0x56}, Bytes(75, 0xA7), Bytes(267, 0xFF)}) {
        SCOPED_TRACE(odd.size());
        Bytes padded = odd;
        padded.push_back(0);
        EXPECT_EQ(InternetChecksum(odd.data(), odd.size()),
                  InternetChecksum(padded.data(), padded.size()));
        Bytes swapped = padded;  // the last byte taken as a high byte would differ
        std::swap(swapped[swapped.size() - 2], swapped[swapped.size() - 1]);
        EXPECT_NE(InternetChecksum(odd.data(), odd.size()),
                  InternetChecksum(swapped.data(), swapped.size()));
    }
}

TEST(InternetChecksum, StoredChecksumMakesTheMessageSumToZero) {
    for (Bytes message : {Bytes{0x08, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78},
                          Bytes{0x08, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0x01, 0x80, 0x7F}}) {
        SCOPED_TRACE(message.size());
        const std::uint16_t checksum = InternetChecksum(message.data(), message.size());
        message[2] = static_cast<std::uint8_t>(checksum);
        message[3] = static_cast<std::uint8_t>(checksum >> 8);
        EXPECT_EQ(InternetChecksum(message.data(), message.size()), 0);
        EXPECT_EQ(WireOnesComplementSum(message), 0xFFFF);
    }
}

TEST(EchoRequest, BytesOfHandComputedRequests) {
    // Network-order checksums: ~(0x0800 + 0x3412 + 0x0100) = 0xC2ED, and with one payload
    // byte padded by zero ~(0x0800 + 0x0100 + 0xA700) = 0x4FFF.
    EXPECT_EQ(BuildEchoRequest(0x1234, 1, 0, 0),
              (Bytes{0x08, 0x00, 0xC2, 0xED, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(BuildEchoRequest(0x0001, 0, 0, 1),
              (Bytes{0x08, 0x00, 0x4F, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0xA7}));
}

TEST(MillisecondOfHour, CountsFromTheFullHour) {
    const struct {
        int hour, minute, second, millisecond;
        std::uint32_t expected;
    } rows[] = {
        {9, 30, 15, 0, 1815000},
        {9, 59, 59, 990, 3599990},
        {10, 0, 0, 0, 0},
        {10, 0, 0, 10, 10},
        {10, 59, 59, 999, 3599999},
        {23, 1, 2, 3, 62003},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        sim::SimKernel kernel;
        kernel.SetLocalTime(2026, 12, 24, row.hour, row.minute, row.second, row.millisecond);
        EXPECT_EQ(MillisecondOfHour(kernel), row.expected);
    }
}

struct BlocksizeRow {
    std::uint8_t blocksize;
    std::size_t requestLength;  // raw request
    std::uint32_t receiveSize;  // raw receive buffer
    std::uint32_t librarySize;  // library reply buffer
};
constexpr BlocksizeRow kBlocksizes[] = {
    {64, 76, 96, 108},
    {16, 28, 48, 60},
    {0, 12, 32, 44},
    {63, 75, 95, 107},
};

TEST_F(IcmpTest, RawRequestByteForByteAndTheReceiveBufferFollowBlocksize) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    for (const auto& row : kBlocksizes) {
        SCOPED_TRACE(row.blocksize);
        outcomes.clear();
        kernel.SetLocalTime(2026, 12, 24, 9, 30, 15, 250);
        icmp.SetEchoSequenceForTesting(0x0102);
        TPing ping(platform, icmp);
        ping.SetBlocksize(row.blocksize);
        ping.SetHostname("192.0.2.7");
        ping.SetOnPing(Recorder());
        const std::size_t before = sockets.sent.size();

        ping.Ping();

        ASSERT_EQ(sockets.sent.size(), before + 1);
        const Bytes& request = sockets.sent.back().data;
        ASSERT_EQ(request.size(), row.requestLength);
        EXPECT_EQ(request[0], 8);
        EXPECT_EQ(request[1], 0);
        EXPECT_EQ(WireOnesComplementSum(request), 0xFFFF);
        EXPECT_EQ(U16At(request, 4), IdentifierOf(ping));
        EXPECT_EQ(U16At(request, 6), 0x0102);
        EXPECT_EQ(U32At(request, 8), 1815250u);
        EXPECT_EQ(Bytes(request.begin() + 12, request.end()), Bytes(row.blocksize, 0xA7));
        EXPECT_EQ(icmp.EchoSequence(), 0x0103);

        // The reply fills the receive buffer exactly.
        const Bytes reply = ReplyTo(request, kTarget);
        ASSERT_EQ(reply.size(), row.receiveSize);
        sockets.Arrive(sockets.sent.back().socket, reply, kTarget);
        toolkit.ProcessMessages();
        EXPECT_EQ(sockets.recvfromLengths.back(), static_cast<int>(row.receiveSize));
        ExpectOneOutcome(ping, 0, kTarget, 0);
    }
}

TEST_F(IcmpTest, LibraryRequestCarriesBlocksizeBytesAndTheReplyBufferFollows) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Library);
    for (const auto& row : kBlocksizes) {
        SCOPED_TRACE(row.blocksize);
        library.echoes.clear();
        TPing ping(platform, icmp);
        ping.SetBlocksize(row.blocksize);
        ping.Ping();
        ASSERT_EQ(library.echoes.size(), 1u);
        EXPECT_EQ(library.echoes[0].data, Bytes(row.blocksize, 0xA7));
        EXPECT_EQ(library.echoes[0].replySize, row.librarySize);
    }
}

TEST_F(IcmpTest, SequenceIsSharedByAllInstancesAndWraps) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    TPing first(platform, icmp);
    TPing second(platform, icmp);
    const auto sequenceSent = [&](TPing& ping) {
        ping.Ping();
        return U16At(sockets.sent.back().data, 6);
    };
    EXPECT_EQ(sequenceSent(first), 0);  // the first request of the process
    EXPECT_EQ(sequenceSent(second), 1);
    EXPECT_EQ(sequenceSent(first), 2);
    {
        TPing gone(platform, icmp);
        EXPECT_EQ(sequenceSent(gone), 3);
    }
    EXPECT_EQ(sequenceSent(second), 4);  // runs on past a destroyed instance

    icmp.SetEchoSequenceForTesting(65535);
    EXPECT_EQ(sequenceSent(first), 65535);
    EXPECT_EQ(sequenceSent(second), 0);
}

// ---- What the raw path accepts --------------------------------------------------------------

// A 32-byte datagram: IPv4 header from `source`, ICMP type, code 0, identifier, sequence 0 and
// the echoed time stamp.
Bytes ReplyDatagram(std::uint8_t first, std::uint8_t type, std::uint16_t identifier,
                    IPv4Address source, std::uint32_t stamp) {
    Bytes icmp(12, 0);
    icmp[0] = type;
    icmp[4] = static_cast<std::uint8_t>(identifier);
    icmp[5] = static_cast<std::uint8_t>(identifier >> 8);
    PutU32At(icmp, 8, stamp);
    return Datagram(source, icmp, first);
}

TEST(AcceptEchoReply, OnlyPlainIpv4HeaderAndTheIdentifierDecide) {
    constexpr std::uint16_t kId = 0x1234;
    constexpr std::uint32_t kStamp = 0x00ABCDEF;
    const struct {
        const char* name;
        Bytes datagram;
        int length;  // -1: the read failed; otherwise bytes delivered, from the start
        bool accepted;
    } rows[] = {
        {"echo reply", ReplyDatagram(0x45, 0, kId, kOther, kStamp), 32, true},
        {"longer reply", Datagram(kOther, BuildEchoRequest(kId, 0, kStamp, 16)), 48, true},
        {"header with options", ReplyDatagram(0x46, 0, kId, kOther, kStamp), 32, false},
        {"not version 4", ReplyDatagram(0x65, 0, kId, kOther, kStamp), 32, false},
        {"other identifier", ReplyDatagram(0x45, 0, kId + 1, kOther, kStamp), 32, false},
        {"identifier bytes swapped", ReplyDatagram(0x45, 0, 0x3412, kOther, kStamp), 32, false},
        {"echo request type", ReplyDatagram(0x45, 8, kId, kOther, kStamp), 32, true},
        {"unreachable type", ReplyDatagram(0x45, 3, kId, kOther, kStamp), 32, true},
        // The buffer holds a full reply, but the read delivered fewer bytes.
        {"short read", ReplyDatagram(0x45, 0, kId, kOther, kStamp), 31, false},
        {"header only", ReplyDatagram(0x45, 0, kId, kOther, kStamp), 20, false},
        {"empty read", ReplyDatagram(0x45, 0, kId, kOther, kStamp), 0, false},
        {"failed read", ReplyDatagram(0x45, 0, kId, kOther, kStamp), -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EchoReplyFields fields;
        EXPECT_EQ(AcceptEchoReply(row.datagram.data(), row.length, kId, fields), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(fields.source, kOther);
            EXPECT_EQ(fields.stamp, kStamp);
        }
    }
}

// ---- The raw path ---------------------------------------------------------------------------

TEST_F(IcmpTest, RawPingResolvesOpensOneSocketAndSendsOneRequestPerPing) {
    for (const std::uint8_t mode : {1, 2, 3}) {
        SCOPED_TRACE(int{mode});
        sim::SimProcess p(files);
        IcmpFacility icmp = IcmpFacility::ForTesting(static_cast<IcmpMode>(mode));
        p.sockets.hosts["echo.example"] = HostEntry{4, {kTarget}};
        TPing ping(p.platform, icmp);
        ping.SetHostname("echo.example");
        EXPECT_TRUE(p.sockets.calls.empty());  // nothing opened before the first Ping

        ping.Ping();
        ping.Ping();

        EXPECT_EQ(ping.TargetAddress(), kTarget);
        EXPECT_EQ(p.sockets.lookups, (std::vector<std::string>{"echo.example", "echo.example"}));
        EXPECT_EQ(Count(p.sockets.calls, "socket"), 1u);
        EXPECT_EQ(Count(p.sockets.calls, "WSAAsyncSelect"), 1u);
        ASSERT_EQ(p.sockets.open.size(), 1u);
        const Socket s = *p.sockets.open.begin();
        ASSERT_EQ(p.sockets.selections.count(s), 1u);
        EXPECT_EQ(p.sockets.selections[s].window, ping.Window());
        EXPECT_EQ(p.sockets.selections[s].msg, 1282u);
        EXPECT_EQ(p.sockets.selections[s].events, 1);
        ASSERT_EQ(p.sockets.sent.size(), 2u);
        for (const auto& sent : p.sockets.sent) {
            EXPECT_EQ(sent.socket, s);
            EXPECT_EQ(sent.to.sin_family, kAfInet);
            EXPECT_EQ(sent.to.sin_port, 0);
            EXPECT_EQ(sent.to.sin_addr, kTarget);
        }
        EXPECT_EQ(ping.SentCount(), 2u);
        EXPECT_TRUE(p.icmpLibrary.calls.empty());
    }
}

TEST_F(IcmpTest, UnresolvableHostnameIsPingedAtAllOnes) {
    for (const std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int{mode});
        IcmpFacility icmp = IcmpFacility::ForTesting(static_cast<IcmpMode>(mode));
        TPing ping(platform, icmp);
        ping.SetHostname("unknown.example");
        ping.SetOnPing(Recorder());
        EXPECT_NO_THROW(ping.Ping());
        EXPECT_EQ(ping.TargetAddress(), kInaddrNone);
    }
    ASSERT_EQ(sockets.sent.size(), 1u);
    EXPECT_EQ(sockets.sent[0].to.sin_addr, kInaddrNone);
    ASSERT_EQ(library.echoes.size(), 1u);
    EXPECT_EQ(library.echoes[0].destination, kInaddrNone);
}

TEST_F(IcmpTest, RawSocketThatCannotBeOpenedIsSilentAndTriedAgainNextPing) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    sockets.rawSocketsAllowed = false;
    TPing ping(platform, icmp);
    ping.SetHostname("192.0.2.7");
    ping.SetOnPing(Recorder());
    EXPECT_NO_THROW(ping.Ping());
    EXPECT_NO_THROW(ping.Ping());
    EXPECT_EQ(Count(sockets.calls, "socket"), 2u);
    EXPECT_EQ(Count(sockets.calls, "WSAAsyncSelect"), 0u);
    EXPECT_TRUE(sockets.sent.empty());

    sockets.rawSocketsAllowed = true;
    ping.Ping();
    EXPECT_EQ(Count(sockets.calls, "socket"), 3u);
    EXPECT_EQ(sockets.sent.size(), 1u);
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(IcmpTest, FailedSendIsSilent) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    sockets.sendFails = true;
    TPing ping(platform, icmp);
    ping.SetHostname("192.0.2.7");
    ping.SetOnPing(Recorder());
    EXPECT_NO_THROW(ping.Ping());
    toolkit.ProcessMessages();
    EXPECT_EQ(Count(sockets.calls, "sendto"), 1u);
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(IcmpTest, CancelDoesNotStopAPingThatStartsAfterIt) {
    for (const std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int{mode});
        sim::SimProcess p(files);
        IcmpFacility icmp = IcmpFacility::ForTesting(static_cast<IcmpMode>(mode));
        TPing ping(p.platform, icmp);
        ping.SetHostname("192.0.2.7");
        const auto requests = [&] { return p.sockets.sent.size() + p.icmpLibrary.echoes.size(); };

        ping.Cancel();
        ping.Ping();
        EXPECT_EQ(requests(), 1u);
        ping.Cancel();
        ping.Ping();
        EXPECT_EQ(requests(), 2u);
        EXPECT_EQ(ping.SentCount(), 2u);
    }
}

TEST_F(IcmpTest, RawReplyIsReportedWhenItsNotificationIsHandled) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    TPing ping(platform, icmp);
    ping.SetHostname("192.0.2.7");
    ping.SetOnPing(Recorder());
    ping.Ping();
    ASSERT_EQ(sockets.sent.size(), 1u);
    kernel.AdvanceClock(45);
    // The header names the source; what recvfrom reports beside it is not used.
    sockets.Arrive(sockets.sent[0].socket, ReplyTo(sockets.sent[0].data, kOther), kTarget);
    EXPECT_TRUE(outcomes.empty());

    toolkit.ProcessMessages();

    ExpectOneOutcome(ping, 0, kOther, 45);
    // A raw reply is not library bookkeeping.
    EXPECT_EQ(ping.ReceivedCount(), 0u);
    EXPECT_EQ(ping.MaxRoundTrip(), 0);
    EXPECT_EQ(ping.RoundTripSum(), 0);
}

TEST_F(IcmpTest, ShortOrFailedReadsReportNothing) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    TPing ping(platform, icmp);
    ping.SetHostname("192.0.2.7");
    ping.SetOnPing(Recorder());
    ping.Ping();
    const Socket s = sockets.sent[0].socket;
    Bytes truncated = ReplyTo(sockets.sent[0].data, kTarget);
    truncated.resize(31);
    sockets.Arrive(s, truncated, kTarget);
    toolkit.ProcessMessages();
    EXPECT_EQ(sockets.recvfromCalls, 1);

    // A notification with nothing to read: the read fails.
    toolkit.PostMessage(ping.Window(), kWmIcmpRead, static_cast<std::uintptr_t>(s), kFdRead);
    toolkit.ProcessMessages();
    EXPECT_EQ(sockets.recvfromCalls, 2);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(toolkit.errorBoxes.empty());
}

TEST_F(IcmpTest, ReplyReadInTheNextHourGivesANegativeRoundTrip) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    kernel.SetLocalTime(2026, 12, 24, 9, 59, 59, 990);
    TPing ping(platform, icmp);
    ping.SetHostname("192.0.2.7");
    ping.SetOnPing(Recorder());
    ping.Ping();
    ASSERT_EQ(U32At(sockets.sent[0].data, 8), 3599990u);
    kernel.AdvanceClock(20);  // 10:00:00.010
    sockets.Arrive(sockets.sent[0].socket, ReplyTo(sockets.sent[0].data, kTarget), kTarget);
    toolkit.ProcessMessages();
    ExpectOneOutcome(ping, 0, kTarget, -3599980);
}

TEST_F(IcmpTest, UnassignedOnPingReadsAndDropsRawDatagrams) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    TPing ping(platform, icmp);
    ping.SetHostname("192.0.2.7");
    ping.Ping();
    const Socket s = sockets.sent[0].socket;
    sockets.Arrive(s, ReplyTo(sockets.sent[0].data, kOther), kOther);
    toolkit.ProcessMessages();
    EXPECT_EQ(sockets.recvfromCalls, 1);

    ping.SetOnPing(Recorder());
    sockets.Arrive(s, ReplyTo(sockets.sent[0].data, kTarget), kTarget);
    toolkit.ProcessMessages();
    ExpectOneOutcome(ping, 0, kTarget, 0);  // the dropped one does not come back
}

TEST_F(IcmpTest, HandlerErrorOnTheRawPathLeavesTheComponentWorking) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    TPing ping(platform, icmp);
    ping.SetHostname("192.0.2.7");
    ping.SetOnPing([](TPing*, std::int32_t, IPv4Address, std::int32_t) {
        throw std::runtime_error("handler failed");
    });
    ping.Ping();
    const Socket s = sockets.sent[0].socket;
    sockets.Arrive(s, ReplyTo(sockets.sent[0].data, kTarget), kTarget);
    toolkit.ProcessMessages();
    EXPECT_EQ(toolkit.errorBoxes, std::vector<std::string>{"handler failed"});

    ping.SetOnPing(Recorder());
    sockets.Arrive(s, ReplyTo(sockets.sent[0].data, kTarget), kTarget);
    toolkit.ProcessMessages();
    ExpectOneOutcome(ping, 0, kTarget, 0);
}

TEST_F(IcmpTest, WindowProcedureAnswersOnlyTheSessionEndQuery) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    TPing ping(platform, icmp);
    const struct {
        std::uint32_t msg;
        std::intptr_t result;
    } rows[] = {
        {kWmQueryEndSession, 1},
        {0x0010, 0},  // close
        {0x0016, 0},  // session end
        {kWmUser + 257, 0},
        {kWmUser + 259, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.msg);
        Message message{row.msg, 0, 0, 0};
        ping.WndProc(message);
        EXPECT_EQ(message.result, row.result);
    }
    EXPECT_EQ(sockets.recvfromCalls, 0);
}

TEST_F(IcmpTest, ReadNotificationIsActedOnOnlyForTheReadEvent) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    const struct {
        std::intptr_t lParam;
        bool reads;
    } rows[] = {
        {kFdRead, true},
        {0x2751'0001, true},  // an error code in the high half is not consulted
        {0x0002, false},      // write
        {0x0020, false},      // close
        {0x0001'0000, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lParam);
        sim::SimProcess p(files);
        outcomes.clear();
        TPing ping(p.platform, icmp);
        ping.SetHostname("192.0.2.7");
        ping.SetOnPing(Recorder());
        ping.Ping();
        const Socket s = p.sockets.sent[0].socket;
        p.sockets.Arrive(s, ReplyTo(p.sockets.sent[0].data, kTarget), kTarget);

        Message message{kWmIcmpRead, static_cast<std::uintptr_t>(s), row.lParam, 0};
        ping.WndProc(message);

        EXPECT_EQ(p.sockets.recvfromCalls, row.reads ? 1 : 0);
        EXPECT_EQ(outcomes.size(), row.reads ? 1u : 0u);
        EXPECT_EQ(message.result, 0);
    }
}

TEST_F(IcmpTest, ReplyAfterTheComponentIsGoneIsNeverReported) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    auto ping = std::make_unique<TPing>(platform, icmp);
    ping->SetHostname("192.0.2.7");
    ping->SetOnPing(Recorder());
    ping->Ping();
    ping->Ping();
    const Socket s = sockets.sent[0].socket;
    const WindowHandle window = ping->Window();
    sockets.Arrive(s, ReplyTo(sockets.sent[0].data, kTarget), kTarget);

    ping.reset();
    EXPECT_TRUE(sockets.open.empty());
    EXPECT_FALSE(toolkit.PostMessage(window, kWmIcmpRead, static_cast<std::uintptr_t>(s), kFdRead));
    sockets.Arrive(s, ReplyTo(sockets.sent[1].data, kTarget), kTarget);
    toolkit.ProcessMessages();

    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(sockets.recvfromCalls, 0);
    EXPECT_TRUE(toolkit.errorBoxes.empty());
}

// ---- The library path -----------------------------------------------------------------------

ICMP_ECHO_REPLY EchoReply(IPv4Address address, std::uint32_t status, std::uint32_t roundTrip) {
    ICMP_ECHO_REPLY reply;
    reply.Address = address;
    reply.Status = status;
    reply.RoundTripTime = roundTrip;
    return reply;
}

TEST_F(IcmpTest, LibraryOutcomeIsTheOneReplyOrATimeOut) {
    const struct {
        const char* name;
        std::uint32_t replies;
        ICMP_ECHO_REPLY reply;
        std::int32_t status;
        IPv4Address ip;
        std::int32_t roundtime;
        bool received;  // counted and recorded
    } rows[] = {
        {"reply", 1, EchoReply(kTarget, 0, 45), 0, kTarget, 45, true},
        {"unreachable", 1, EchoReply(kTarget, kIpDestHostUnreachable, 3), 11003, kTarget, 3, false},
        {"ttl expired at a router", 1, EchoReply(kOther, kIpTtlExpiredTransit, 9), 11013, kOther,
         9, false},
        {"success from another address", 1, EchoReply(kOther, 0, 7), 0, kOther, 7, false},
        {"no reply", 0, EchoReply(kOther, 0, 7), 11010, kTarget, 0, false},
        {"two replies", 2, EchoReply(kOther, 0, 7), 11010, kTarget, 0, false},
    };
    for (const auto& row : rows) {
        for (const bool handler : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (handler ? ", handler" : ", no handler"));
            sim::SimProcess p(files);
            IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Library);
            outcomes.clear();
            p.icmpLibrary.replies = row.replies;
            p.icmpLibrary.reply = row.reply;
            TPing ping(p.platform, icmp);
            ping.SetHostname("192.0.2.7");
            if (handler) ping.SetOnPing(Recorder());

            ping.Ping();

            if (handler) {
                ExpectOneOutcome(ping, row.status, row.ip, row.roundtime);
            } else {
                EXPECT_TRUE(outcomes.empty());
            }
            EXPECT_EQ(ping.SentCount(), 1u);
            EXPECT_EQ(ping.ReceivedCount(), row.received ? 1u : 0u);
            EXPECT_EQ(ping.MaxRoundTrip(), row.received ? row.roundtime : 0);
            EXPECT_EQ(ping.RoundTripSum(), row.received ? row.roundtime : 0);
            if (row.received) {
                EXPECT_EQ(ping.MinRoundTrip(), row.roundtime);
            }
        }
    }
}

TEST_F(IcmpTest, LibraryRoundTripsAreRecordedAcrossPings) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Library);
    TPing ping(platform, icmp);
    ping.SetHostname("192.0.2.7");
    for (const std::uint32_t roundTrip : {45u, 12u, 80u, 30u}) {
        library.reply = EchoReply(kTarget, 0, roundTrip);
        ping.Ping();
    }
    library.replies = 0;  // a time-out records nothing
    ping.Ping();
    EXPECT_EQ(ping.SentCount(), 5u);
    EXPECT_EQ(ping.ReceivedCount(), 4u);
    EXPECT_EQ(ping.MaxRoundTrip(), 80);
    EXPECT_EQ(ping.MinRoundTrip(), 12);
    EXPECT_EQ(ping.RoundTripSum(), 167);
}

TEST_F(IcmpTest, LibraryEchoCarriesTheSettingsAndKeepsOneHandle) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Library);
    sockets.hosts["echo.example"] = HostEntry{4, {kTarget}};
    {
        TPing ping(platform, icmp);
        ping.SetHostname("echo.example");
        ping.SetTimeToLive(116);
        ping.SetTimeout(500);
        ping.SetBlocksize(16);
        EXPECT_TRUE(library.calls.empty());  // no handle before the first Ping
        ping.Ping();
        ping.SetTimeout(1234);  // taken at the next operation
        ping.Ping();

        EXPECT_EQ(Count(library.calls, "IcmpCreateFile"), 1u);
        ASSERT_EQ(library.echoes.size(), 2u);
        ASSERT_EQ(library.openHandles.size(), 1u);
        for (const auto& echo : library.echoes) {
            EXPECT_EQ(echo.handle, *library.openHandles.begin());
            EXPECT_EQ(echo.destination, kTarget);
            EXPECT_EQ(echo.options.Ttl, 116);
            EXPECT_EQ(echo.options.Tos, 0);
            EXPECT_EQ(echo.options.Flags, 0);
            EXPECT_EQ(echo.options.OptionsSize, 0);
            EXPECT_EQ(echo.options.OptionsData, nullptr);
        }
        EXPECT_EQ(library.echoes[0].timeout, 500u);
        EXPECT_EQ(library.echoes[1].timeout, 1234u);
        EXPECT_TRUE(sockets.sent.empty());
    }
    EXPECT_TRUE(library.openHandles.empty());  // closed by the destructor
}

TEST_F(IcmpTest, EchoHandleThatCannotBeCreatedTimesOutAndIsTriedAgain) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Library);
    library.createFails = true;
    library.reply = EchoReply(kTarget, 0, 45);
    TPing ping(platform, icmp);
    ping.SetHostname("192.0.2.7");
    ping.SetOnPing(Recorder());
    ping.Ping();
    ExpectOneOutcome(ping, 11010, kTarget, 0);
    EXPECT_EQ(ping.ReceivedCount(), 0u);

    library.createFails = false;
    outcomes.clear();
    ping.Ping();
    EXPECT_EQ(Count(library.calls, "IcmpCreateFile"), 2u);
    ExpectOneOutcome(ping, 0, kTarget, 45);
    EXPECT_EQ(ping.ReceivedCount(), 1u);
}

TEST_F(IcmpTest, HandlerErrorPassesOutOfTheLibraryPingAndTheComponentGoesOn) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Library);
    library.reply = EchoReply(kTarget, 0, 45);
    TPing ping(platform, icmp);
    ping.SetHostname("192.0.2.7");
    for (const std::uint32_t replies : {1u, 0u}) {
        SCOPED_TRACE(replies);
        library.replies = replies;
        ping.SetOnPing([](TPing*, std::int32_t, IPv4Address, std::int32_t) {
            throw std::runtime_error("handler failed");
        });
        EXPECT_THROW(ping.Ping(), std::runtime_error);
    }
    library.replies = 1;
    ping.SetOnPing(Recorder());
    ping.Ping();
    ExpectOneOutcome(ping, 0, kTarget, 45);
    EXPECT_EQ(library.echoes.size(), 3u);
    EXPECT_EQ(Count(library.calls, "IcmpCreateFile"), 1u);
}

// ---- Nothing available ----------------------------------------------------------------------

TEST_F(IcmpTest, WithoutAnyIcmpEveryPingRaisesAndSendsNothing) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Unavailable);
    TPing ping(platform, icmp);
    ping.SetOnPing(Recorder());
    const struct {
        const char* host;
        IPv4Address target;
    } rows[] = {
        {"192.0.2.7", kTarget},
        {"203.0.113.5", kOther},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        ping.SetHostname(row.host);
        try {
            ping.Ping();
            ADD_FAILURE() << "no error raised";
        } catch (const EICMPError& e) {
            EXPECT_STREQ(e.what(), "No ICMP available");
        }
        EXPECT_EQ(ping.TargetAddress(), row.target);  // the common start ran first
    }
    EXPECT_EQ(ping.SentCount(), 0u);
    EXPECT_EQ(Count(sockets.calls, "socket"), 0u);
    EXPECT_TRUE(sockets.sent.empty());
    EXPECT_TRUE(library.calls.empty());
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(IcmpTest, NewComponentHasItsDefaultsAndOpensNothing) {
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::RawSocket);
    TPing ping(platform, icmp);
    EXPECT_EQ(ping.Timeout(), 5000u);
    EXPECT_EQ(ping.Blocksize(), 64);
    EXPECT_EQ(ping.TimeToLive(), 255);
    EXPECT_EQ(ping.Hostname(), "");
    EXPECT_FALSE(ping.OnPing());
    EXPECT_EQ(ping.TargetAddress(), 0u);
    EXPECT_EQ(ping.SentCount(), 0u);
    EXPECT_EQ(ping.ReceivedCount(), 0u);
    EXPECT_NE(ping.Window(), 0u);
    EXPECT_TRUE(sockets.calls.empty());
    EXPECT_TRUE(library.calls.empty());
    EXPECT_TRUE(toolkit.PostMessage(ping.Window(), kWmQueryEndSession, 0, 0));  // a live window
}

}  // namespace
}  // namespace tessarin
