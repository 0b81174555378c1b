#include "net/icmp.h"

#include <cstring>
#include <initializer_list>

#include "net/socket_library.h"

namespace tessarin {

namespace {

constexpr std::size_t kIpHeaderLength = 20;
// IPv4 header, ICMP header and the echoed time stamp: what a reply must hold to be read.
constexpr int kReplyFieldsLength = 32;
constexpr std::uint8_t kPayloadByte = 0xA7;

void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

}  // namespace

IcmpUnit& Icmp() {
    static IcmpUnit unit;
    return unit;
}

bool LoadIcmpLibrary(IcmpLibrary& library) {
    library.SetErrorMode(kSemNoOpenFileErrorBox);
    const Module module = library.LoadLibraryA(kIcmpLibraryName);
    if (module == 0) return false;
    for (const char* entry : {"IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho"}) {
        if (!library.GetProcAddress(module, entry)) {
            library.FreeLibrary(module);
            return false;
        }
    }
    Icmp().LibraryModule = module;
    return true;
}

void FreeIcmpLibrary(IcmpLibrary& library) {
    if (Icmp().LibraryModule == 0) return;
    library.FreeLibrary(Icmp().LibraryModule);
    Icmp().LibraryModule = 0;
}

void StartIcmpUnit(Sockets& sockets, IcmpLibrary& library) {
    const Socket probe = sockets.socket(kAfInet, kSockRaw, kIpProtoIcmp);
    if (probe == kInvalidSocket) {
        Icmp().Mode = LoadIcmpLibrary(library) ? IcmpMode::Library : IcmpMode::Unavailable;
        return;
    }
    const std::int32_t ttl = 64;
    if (sockets.setsockopt(probe, kIpProtoIp, kIpOptionTtl, &ttl, sizeof ttl) != 0) {
        Icmp().Mode =
            LoadIcmpLibrary(library) ? IcmpMode::RawSocketNoTtl : IcmpMode::RawSocketNoTtlNoLibrary;
    } else {
        Icmp().Mode = IcmpMode::RawSocket;
    }
    sockets.closesocket(probe);
}

void StopIcmpUnit(IcmpLibrary& library) {
    FreeIcmpLibrary(library);
}

std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t length) {
    // A 64-bit sum, folded until it fits, cannot overflow on any length.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) sum += std::uint64_t{data[i]} | std::uint64_t{data[i + 1]} << 8;
    if (length % 2 != 0) sum += data[length - 1];
    while (sum >> 16 != 0) sum = (sum & 0xFFFFu) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::uint32_t MillisecondOfHour(Kernel& kernel) {
    SystemTime now;
    kernel.GetLocalTime(now);
    return std::uint32_t{now.minute} * 60000u + std::uint32_t{now.second} * 1000u + now.milliseconds;
}

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::uint32_t stamp, std::uint8_t blocksize) {
    std::vector<std::uint8_t> message(12u + blocksize, kPayloadByte);
    message[0] = 8;  // echo request
    message[1] = 0;
    PutU16(&message[2], 0);
    PutU16(&message[4], identifier);
    PutU16(&message[6], sequence);
    PutU32(&message[8], stamp);
    PutU16(&message[2], InternetChecksum(message.data(), message.size()));
    return message;
}

bool AcceptEchoReply(const std::uint8_t* data, int length, std::uint16_t identifier,
                     EchoReplyFields& fields) {
    if (length < kReplyFieldsLength) return false;
    if (data[0] != 0x45) return false;
    const auto echoed = static_cast<std::uint16_t>(data[kIpHeaderLength + 4] | data[kIpHeaderLength + 5] << 8);
    if (echoed != identifier) return false;
    fields.source = GetU32(&data[12]);
    fields.stamp = GetU32(&data[kIpHeaderLength + 8]);
    return true;
}

TICMP::TICMP(Platform& platform) : platform_(platform) {
    WindowHandle_ = platform_.toolkit.AllocateHWnd([this](Message& message) {
        message.result = 0;
        WndProc(message);
    });
}

TICMP::~TICMP() {
    if (IcmpHandle_ != kInvalidHandleValue) platform_.icmpLibrary.IcmpCloseHandle(IcmpHandle_);
    if (RawSocket_ != kInvalidSocket) platform_.sockets.closesocket(RawSocket_);
    // Messages still queued for the window go with it: a late reply is never reported.
    platform_.toolkit.DeallocateHWnd(WindowHandle_);
}

std::uint16_t TICMP::Identifier() const {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(this) & 0xFFFFu);
}

void TICMP::WndProc(Message& message) {
    // Log-off or shutdown may go ahead; nothing else is answered.
    if (message.msg == kWmQueryEndSession) message.result = 1;
}

void TICMP::Ping() {
    Cancelled_ = false;
    ReplySize_ = Blocksize_ + 44u;
    // Not examined: an unknown name leaves 255.255.255.255 as the target.
    TargetAddress_ = ResolveHost(platform_.sockets, Hostname_);
}

void TICMP::OpenIcmpHandle() {
    if (IcmpHandle_ == kInvalidHandleValue) IcmpHandle_ = platform_.icmpLibrary.IcmpCreateFile();
}

void TICMP::OpenRawSocket() {
    if (RawSocket_ != kInvalidSocket) return;
    RawSocket_ = platform_.sockets.socket(kAfInet, kSockRaw, kIpProtoIcmp);
    if (RawSocket_ != kInvalidSocket) {
        platform_.sockets.WSAAsyncSelect(RawSocket_, WindowHandle_, kWmIcmpRead, kFdRead);
    }
}

TPing::TPing(Platform& platform) : TICMP(platform) {
    Blocksize_ = 64;
}

void TPing::WndProc(Message& message) {
    if (message.msg == kWmIcmpRead) {
        if ((message.lParam & 0xFFFF) == kFdRead) ReceiveEchoReply();
        return;
    }
    TICMP::WndProc(message);
}

void TPing::Ping() {
    TICMP::Ping();
    switch (Icmp().Mode) {
        case IcmpMode::Library: PingThroughLibrary(); break;
        case IcmpMode::RawSocket:
        case IcmpMode::RawSocketNoTtl:
        case IcmpMode::RawSocketNoTtlNoLibrary: PingThroughRawSocket(); break;
        case IcmpMode::Unavailable: throw EICMPError("No ICMP available");
    }
}

void TPing::PingThroughLibrary() {
    OpenIcmpHandle();
    ReplySize_ = Blocksize_ + 44u;
    const std::vector<std::uint8_t> request(Blocksize_, kPayloadByte);
    std::vector<std::uint8_t> reply(ReplySize_);
    IP_OPTION_INFORMATION options;
    options.Ttl = TimeToLive_;
    if (Cancelled_) return;
    ++SentCount_;
    // An echo handle that failed to open gets no reply, like a time-out.
    const std::uint32_t replies =
        IcmpHandle_ == kInvalidHandleValue
            ? 0
            : platform_.icmpLibrary.IcmpSendEcho(IcmpHandle_, TargetAddress_, request.data(),
                                                 Blocksize_, &options, reply.data(), ReplySize_, Timeout_);
    if (replies == 1) {
        ICMP_ECHO_REPLY record;
        std::memcpy(&record, reply.data(), sizeof record);
        if (OnPing_) {
            OnPing_(this, static_cast<std::int32_t>(record.Status), static_cast<std::int32_t>(record.Address),
                    static_cast<std::int32_t>(record.RoundTripTime));
        }
        if (record.Status == kIpSuccess && record.Address == TargetAddress_) {
            ++ReceivedCount_;
            RecordRoundTrip(static_cast<std::int32_t>(record.RoundTripTime));
        }
    } else if (OnPing_) {
        OnPing_(this, static_cast<std::int32_t>(kIpReqTimedOut), static_cast<std::int32_t>(TargetAddress_), 0);
    }
}

void TPing::PingThroughRawSocket() {
    OpenRawSocket();
    if (Cancelled_) return;
    ++SentCount_;
    SendEchoRequest();
}

void TPing::SendEchoRequest() {
    const std::vector<std::uint8_t> message =
        BuildEchoRequest(Identifier(), Icmp().EchoSequence++, MillisecondOfHour(platform_.kernel), Blocksize_);
    SockAddrIn to;
    to.sin_addr = TargetAddress_;
    // A failed send is silent: no event, no retry.
    platform_.sockets.sendto(RawSocket_, message.data(), static_cast<int>(message.size()), 0, to);
}

void TPing::ReceiveEchoReply() {
    ReplySize_ = Blocksize_ + 32u;
    std::vector<std::uint8_t> buffer(ReplySize_);
    SockAddrIn from;
    const int read = platform_.sockets.recvfrom(RawSocket_, buffer.data(), static_cast<int>(buffer.size()), 0, from);
    EchoReplyFields fields;
    if (!AcceptEchoReply(buffer.data(), read, Identifier(), fields) || !OnPing_) return;
    const auto roundTrip = static_cast<std::int32_t>(MillisecondOfHour(platform_.kernel) - fields.stamp);
    OnPing_(this, 0, static_cast<std::int32_t>(fields.source), roundTrip);
}

void TPing::RecordRoundTrip(std::int32_t roundTrip) {
    if (roundTrip < MinRoundTrip_) MinRoundTrip_ = roundTrip;
    if (roundTrip > MaxRoundTrip_) MaxRoundTrip_ = roundTrip;
    RoundTripSum_ += roundTrip;
}

}  // namespace tessarin
