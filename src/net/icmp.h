#pragma once
// The ICMP echo component. A TPing sends one echo request to its Hostname per Ping and
// reports each outcome through OnPing. It works in the mode the probe at the program's start
// found: through a raw ICMP socket, whose replies arrive later as messages to its hidden
// window, or through the system's ICMP library, which blocks until a reply or the time-out.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/ipv4_address.h"
#include "platform/platform.h"

namespace tessarin {

// The notification of a readable raw socket: WM_USER + 258.
inline constexpr std::uint32_t kWmIcmpRead = kWmUser + 258;
inline constexpr const char* kIcmpLibraryName = "ICMP.DLL";

// How this process sends echo requests, as the probe found it.
enum class IcmpMode : std::uint8_t {
    Library = 0,                  // no raw socket; the ICMP library is loaded
    RawSocket = 1,                // a raw socket that takes the TTL option
    RawSocketNoTtl = 2,           // a raw socket without the TTL option; the library is loaded
    RawSocketNoTtlNoLibrary = 3,  // a raw socket without the TTL option; no library
    Unavailable = 4,              // neither: every ping fails with "No ICMP available"
};

// What the probe found, for the rest of the run, and what all echo components of the process
// share: the mode, the ICMP library it loaded, and the sequence number that every raw request
// carries and counts on. The program makes one after the socket library's start and keeps it
// until before the socket library's stop; every TPing refers to it and must not outlive it.
class IcmpFacility {
public:
    // The probe: a raw socket that takes the TTL option, one that does not, or none; the
    // library is loaded where it may be used. A library that lacks one of its three entry
    // points is released again and counts as missing, so a missing entry point is never called.
    IcmpFacility(Sockets& sockets, IcmpLibrary& library);
    // Releases the library, if the probe loaded it.
    ~IcmpFacility();
    IcmpFacility(const IcmpFacility&) = delete;
    IcmpFacility& operator=(const IcmpFacility&) = delete;

    // A facility in `mode` that probed and loaded nothing.
    static IcmpFacility ForTesting(IcmpMode mode) { return IcmpFacility(mode); }

    IcmpMode Mode() const { return mode_; }
    bool LibraryLoaded() const { return module_ != 0; }
    // The sequence the next raw request carries; taking it moves it on (65535 wraps to 0).
    std::uint16_t EchoSequence() const { return echoSequence_; }
    std::uint16_t TakeEchoSequence() { return echoSequence_++; }
    void SetEchoSequenceForTesting(std::uint16_t value) { echoSequence_ = value; }

private:
    explicit IcmpFacility(IcmpMode mode) : mode_(mode) {}
    bool LoadIcmpLibrary(IcmpLibrary& library);

    IcmpMode mode_ = IcmpMode::Unavailable;
    IcmpLibrary* library_ = nullptr;
    Module module_ = 0;
    std::uint16_t echoSequence_ = 0;
};

// RFC 1071 over the bytes, 16-bit words least significant byte first; an odd last byte
// counts as followed by a zero byte.
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t length);
// minute * 60000 + second * 1000 + millisecond of the local time: 0 .. 3599999.
std::uint32_t MillisecondOfHour(Kernel& kernel);

// The raw echo request: type 8, code 0, checksum, identifier, sequence, time stamp, then
// `blocksize` bytes of 0xA7; multi-byte fields least significant byte first.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::uint32_t stamp, std::uint8_t blocksize);

// The one rule for a reply buffer: what comes before the echoed payload, then `Blocksize`
// bytes of it.
enum class ReplyHeader : std::uint32_t {
    // The raw receive: the IPv4 header (20), the ICMP header (8) and the echoed time stamp (4);
    // a reply to a request of the same Blocksize fills the buffer exactly.
    RawDatagram = 32,
    // The library's: its reply record, with room for an ICMP error header and the call's
    // status block.
    LibraryRecord = 44,
};
constexpr std::uint32_t ReplyBufferSize(ReplyHeader header, std::uint8_t blocksize) {
    return static_cast<std::uint32_t>(header) + blocksize;
}

struct EchoReplyFields {
    IPv4Address source = 0;
    std::uint32_t stamp = 0;  // as echoed
};
// Whether a datagram read from the raw socket (IPv4 header first) is a reply to this
// identifier: first byte 0x45 and the identifier at offsets 24-25. Only the `length` bytes
// the read delivered are looked at; a datagram too short to hold the echoed time stamp is
// not accepted. Type and code are not examined.
bool AcceptEchoReply(const std::uint8_t* data, int length, std::uint16_t identifier,
                     EchoReplyFields& fields);

class EICMPError : public Exception {
public:
    using Exception::Exception;
};

class TPing;
// sender, status (0 = success), the address that answered, roundtime in ms.
using TPingEvent =
    std::function<void(TPing* sender, std::int32_t status, IPv4Address ip, std::int32_t roundtime)>;

class TPing {
public:
    // Allocates the hidden window; no handle or socket is opened before the first Ping. Sends
    // in the facility's mode; `platform` and `icmp` must outlive the component.
    TPing(Platform& platform, IcmpFacility& icmp);
    ~TPing();
    TPing(const TPing&) = delete;
    TPing& operator=(const TPing&) = delete;

    // The hidden window's procedure: a raw socket's read notice, and the session's end query.
    void WndProc(Message& message);
    // One echo request to Hostname. Through the library it returns after the outcome; through
    // the raw socket at once. Raises EICMPError when the process has no ICMP at all.
    void Ping();
    // Makes the next send of a Ping already running (inside its message pumping) not happen;
    // a Ping that starts afterwards sends normally.
    void Cancel() { cancelled_ = true; }

    std::uint32_t Timeout() const { return timeout_; }
    void SetTimeout(std::uint32_t value) { timeout_ = value; }
    std::uint8_t Blocksize() const { return blocksize_; }
    void SetBlocksize(std::uint8_t value) { blocksize_ = value; }
    std::uint8_t TimeToLive() const { return timeToLive_; }
    void SetTimeToLive(std::uint8_t value) { timeToLive_ = value; }
    const std::string& Hostname() const { return hostname_; }
    void SetHostname(const std::string& value) { hostname_ = value; }
    const TPingEvent& OnPing() const { return onPing_; }
    void SetOnPing(TPingEvent handler) { onPing_ = std::move(handler); }

    IcmpMode Mode() const { return mode_; }
    // Hostname as the last Ping resolved it.
    IPv4Address TargetAddress() const { return targetAddress_; }
    WindowHandle Window() const { return window_; }
    // The identifier of this instance's raw requests: the low 16 bits of its address.
    std::uint16_t Identifier() const;

    // The component's own bookkeeping: requests handed over, and the library's replies with
    // status 0 from TargetAddress with their round trips.
    std::uint32_t SentCount() const { return sentCount_; }
    std::uint32_t ReceivedCount() const { return receivedCount_; }
    std::int32_t MaxRoundTrip() const { return maxRoundTrip_; }
    std::int32_t MinRoundTrip() const { return minRoundTrip_; }
    long double RoundTripSum() const { return roundTripSum_; }

private:
    void PingThroughLibrary();
    void PingThroughRawSocket();
    void OpenIcmpHandle();
    void OpenRawSocket();
    void SendEchoRequest();
    void ReceiveEchoReply();
    void RecordRoundTrip(std::int32_t roundTrip);

    Platform& platform_;
    IcmpFacility& icmp_;
    const IcmpMode mode_;
    Handle icmpHandle_ = kInvalidHandleValue;
    Socket rawSocket_ = kInvalidSocket;
    WindowHandle window_ = 0;
    std::uint32_t timeout_ = 5000;
    std::uint8_t blocksize_ = 64;
    std::uint8_t timeToLive_ = 255;
    std::string hostname_;
    IPv4Address targetAddress_ = 0;
    bool cancelled_ = false;
    TPingEvent onPing_;

    std::uint32_t sentCount_ = 0;
    std::uint32_t receivedCount_ = 0;
    std::int32_t maxRoundTrip_ = 0;
    // Lowered to every smaller round trip recorded; nothing reads it.
    std::int32_t minRoundTrip_ = INT32_MAX;
    long double roundTripSum_ = 0;
};

}  // namespace tessarin
