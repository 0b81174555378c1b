#include "net/icmp.h"

#include <cstring>
#include <initializer_list>

#include "net/socket_library.h"

namespace tessarin {

namespace {

constexpr std::size_t kIpHeaderLength = 20;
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

IcmpFacility::IcmpFacility(Sockets& sockets, IcmpLibrary& library) {
    const Socket probe = sockets.socket(kAfInet, kSockRaw, kIpProtoIcmp);
    if (probe == kInvalidSocket) {
        mode_ = LoadIcmpLibrary(library) ? IcmpMode::Library : IcmpMode::Unavailable;
        return;
    }
    const std::int32_t ttl = 64;
    if (sockets.setsockopt(probe, kIpProtoIp, kIpOptionTtl, &ttl, sizeof ttl) != 0) {
        // Loaded though the raw socket does the work: it stays loaded for the run.
        mode_ = LoadIcmpLibrary(library) ? IcmpMode::RawSocketNoTtl : IcmpMode::RawSocketNoTtlNoLibrary;
    } else {
        mode_ = IcmpMode::RawSocket;
    }
    sockets.closesocket(probe);
}

IcmpFacility::~IcmpFacility() {
    if (module_ != 0) library_->FreeLibrary(module_);
}

bool IcmpFacility::LoadIcmpLibrary(IcmpLibrary& library) {
    // A missing library raises no system box.
    library.SetErrorMode(kSemNoOpenFileErrorBox);
    const Module module = library.LoadLibraryA(kIcmpLibraryName);
    if (module == 0) return false;
    for (const char* entry : {"IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho"}) {
        if (!library.GetProcAddress(module, entry)) {
            library.FreeLibrary(module);
            return false;
        }
    }
    library_ = &library;
    module_ = module;
    return true;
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
    if (length < static_cast<int>(ReplyBufferSize(ReplyHeader::RawDatagram, 0))) return false;
    if (data[0] != 0x45) return false;
    const auto echoed = static_cast<std::uint16_t>(data[kIpHeaderLength + 4] | data[kIpHeaderLength + 5] << 8);
    if (echoed != identifier) return false;
    fields.source = GetU32(&data[12]);
    fields.stamp = GetU32(&data[kIpHeaderLength + 8]);
    return true;
}

TPing::TPing(Platform& platform, IcmpFacility& icmp)
    : platform_(platform), icmp_(icmp), mode_(icmp.Mode()) {
    window_ = platform_.toolkit.AllocateHWnd([this](Message& message) {
        message.result = 0;
        WndProc(message);
    });
}

TPing::~TPing() {
    if (icmpHandle_ != kInvalidHandleValue) platform_.icmpLibrary.IcmpCloseHandle(icmpHandle_);
    if (rawSocket_ != kInvalidSocket) platform_.sockets.closesocket(rawSocket_);
    // Messages still queued for the window go with it: a late reply is never reported.
    platform_.toolkit.DeallocateHWnd(window_);
}

std::uint16_t TPing::Identifier() const {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(this) & 0xFFFFu);
}

void TPing::WndProc(Message& message) {
    if (message.msg == kWmIcmpRead) {
        // The low half is the socket event; the error code in the high half is not consulted.
        if ((message.lParam & 0xFFFF) == kFdRead) ReceiveEchoReply();
        return;
    }
    // Log-off or shutdown may go ahead; nothing else is answered.
    if (message.msg == kWmQueryEndSession) message.result = 1;
}

void TPing::Ping() {
    cancelled_ = false;
    // Not examined: an unknown name leaves 255.255.255.255 as the target.
    targetAddress_ = ResolveHost(platform_.sockets, hostname_);
    switch (mode_) {
        case IcmpMode::Library: PingThroughLibrary(); break;
        case IcmpMode::RawSocket:
        case IcmpMode::RawSocketNoTtl:
        case IcmpMode::RawSocketNoTtlNoLibrary: PingThroughRawSocket(); break;
        case IcmpMode::Unavailable: throw EICMPError("No ICMP available");
    }
}

void TPing::OpenIcmpHandle() {
    if (icmpHandle_ == kInvalidHandleValue) icmpHandle_ = platform_.icmpLibrary.IcmpCreateFile();
}

void TPing::OpenRawSocket() {
    if (rawSocket_ != kInvalidSocket) return;
    rawSocket_ = platform_.sockets.socket(kAfInet, kSockRaw, kIpProtoIcmp);
    if (rawSocket_ != kInvalidSocket) {
        platform_.sockets.WSAAsyncSelect(rawSocket_, window_, kWmIcmpRead, kFdRead);
    }
}

void TPing::PingThroughLibrary() {
    OpenIcmpHandle();
    const std::vector<std::uint8_t> request(blocksize_, kPayloadByte);
    std::vector<std::uint8_t> reply(ReplyBufferSize(ReplyHeader::LibraryRecord, blocksize_));
    IP_OPTION_INFORMATION options;
    options.Ttl = timeToLive_;
    if (cancelled_) return;
    ++sentCount_;
    // An echo handle that failed to open gets no reply, like a time-out.
    const std::uint32_t replies =
        icmpHandle_ == kInvalidHandleValue
            ? 0
            : platform_.icmpLibrary.IcmpSendEcho(icmpHandle_, targetAddress_, request.data(), blocksize_,
                                                 &options, reply.data(),
                                                 static_cast<std::uint32_t>(reply.size()), timeout_);
    if (replies != 1) {
        // Whatever the cause; the library's own error code is not consulted.
        if (onPing_) onPing_(this, static_cast<std::int32_t>(kIpReqTimedOut), targetAddress_, 0);
        return;
    }
    ICMP_ECHO_REPLY record;
    std::memcpy(&record, reply.data(), sizeof record);
    const auto roundTrip = static_cast<std::int32_t>(record.RoundTripTime);
    if (onPing_) onPing_(this, static_cast<std::int32_t>(record.Status), record.Address, roundTrip);
    if (record.Status == kIpSuccess && record.Address == targetAddress_) {
        ++receivedCount_;
        RecordRoundTrip(roundTrip);
    }
}

void TPing::PingThroughRawSocket() {
    OpenRawSocket();
    if (cancelled_) return;
    ++sentCount_;
    SendEchoRequest();
}

void TPing::SendEchoRequest() {
    const std::vector<std::uint8_t> message = BuildEchoRequest(
        Identifier(), icmp_.TakeEchoSequence(), MillisecondOfHour(platform_.kernel), blocksize_);
    SockAddrIn to;
    to.sin_addr = targetAddress_;
    // A failed send is silent: no event, no retry.
    platform_.sockets.sendto(rawSocket_, message.data(), static_cast<int>(message.size()), 0, to);
}

void TPing::ReceiveEchoReply() {
    std::vector<std::uint8_t> buffer(ReplyBufferSize(ReplyHeader::RawDatagram, blocksize_));
    SockAddrIn from;
    const int read = platform_.sockets.recvfrom(rawSocket_, buffer.data(), static_cast<int>(buffer.size()), 0, from);
    EchoReplyFields fields;
    if (!AcceptEchoReply(buffer.data(), read, Identifier(), fields) || !onPing_) return;
    const auto roundTrip = static_cast<std::int32_t>(MillisecondOfHour(platform_.kernel) - fields.stamp);
    onPing_(this, 0, fields.source, roundTrip);
}

void TPing::RecordRoundTrip(std::int32_t roundTrip) {
    if (roundTrip < minRoundTrip_) minRoundTrip_ = roundTrip;
    if (roundTrip > maxRoundTrip_) maxRoundTrip_ = roundTrip;
    roundTripSum_ += roundTrip;
}

}  // namespace tessarin
