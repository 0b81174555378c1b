#pragma once
// The ICMP echo component. A TPing sends one echo request to its Hostname per Ping and
// reports each outcome through OnPing. It works in the mode the probe fixed at process start:
// through a raw ICMP socket, whose replies arrive later as messages to its hidden window,
// or through the system's ICMP library, which blocks until a reply or the time-out.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "base/errors.h"

namespace tessarin {

// The notification of a readable raw socket: WM_USER + 258.
inline constexpr std::uint32_t kWmIcmpRead = kWmUser + 258;
inline constexpr const char* kIcmpLibraryName = "ICMP.DLL";

// How this process sends echo requests, as the probe at start found it.
enum class IcmpMode : std::uint8_t {
    Library = 0,                  // no raw socket; the ICMP library is loaded
    RawSocket = 1,                // a raw socket that takes the TTL option
    RawSocketNoTtl = 2,           // a raw socket without the TTL option; the library is loaded
    RawSocketNoTtlNoLibrary = 3,  // a raw socket without the TTL option; no library
    Unavailable = 4,              // neither: every ping fails with "No ICMP available"
};

// Process-wide state of the unit: the mode the probe found, the library with its entry
// points, and the sequence number all raw requests share.
struct IcmpUnit {
    IcmpMode Mode = IcmpMode::Unavailable;
    Module LibraryModule = 0;
    std::uint16_t EchoSequence = 0;
};
IcmpUnit& Icmp();

// The probe, once at process start: fixes the mode.
void StartIcmpUnit(Sockets& sockets, IcmpLibrary& library);
// Releases the library, if the probe loaded it.
void StopIcmpUnit(IcmpLibrary& library);
// True when the library is loaded with all three of its entry points. A library that lacks
// one is released again and counts as missing, so a missing entry point is never called.
bool LoadIcmpLibrary(IcmpLibrary& library);
void FreeIcmpLibrary(IcmpLibrary& library);

// RFC 1071 over the bytes, 16-bit words least significant byte first; an odd last byte
// counts as followed by a zero byte.
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t length);
// minute * 60000 + second * 1000 + millisecond of the local time: 0 .. 3599999.
std::uint32_t MillisecondOfHour(Kernel& kernel);

// The raw echo request: type 8, code 0, checksum, identifier, sequence, time stamp, then
// `blocksize` bytes of 0xA7; multi-byte fields least significant byte first.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::uint32_t stamp, std::uint8_t blocksize);

struct EchoReplyFields {
    std::uint32_t source = 0;  // network order
    std::uint32_t stamp = 0;   // as echoed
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

class TICMP;
// sender, status (0 = success), ip (network order), roundtime in ms.
using TPingEvent = std::function<void(TICMP* sender, std::int32_t status, std::int32_t ip,
                                      std::int32_t roundtime)>;

class TICMP {
public:
    // Allocates the hidden window; no handle or socket is opened before the first Ping.
    explicit TICMP(Platform& platform);
    virtual ~TICMP();
    TICMP(const TICMP&) = delete;
    TICMP& operator=(const TICMP&) = delete;

    virtual void WndProc(Message& message);
    virtual void Ping();
    // Makes the next send of a Ping already running (inside its message pumping) not happen;
    // a Ping that starts afterwards sends normally.
    void Cancel() { Cancelled_ = true; }

    std::uint32_t Timeout() const { return Timeout_; }
    void SetTimeout(std::uint32_t value) { Timeout_ = value; }
    std::uint8_t Blocksize() const { return Blocksize_; }
    void SetBlocksize(std::uint8_t value) { Blocksize_ = value; }
    std::uint8_t TimeToLive() const { return TimeToLive_; }
    void SetTimeToLive(std::uint8_t value) { TimeToLive_ = value; }
    const std::string& Hostname() const { return Hostname_; }
    void SetHostname(const std::string& value) { Hostname_ = value; }
    std::uint32_t TargetAddress() const { return TargetAddress_; }
    std::uint32_t ReplySize() const { return ReplySize_; }
    WindowHandle Window() const { return WindowHandle_; }
    // The identifier of this instance's raw requests: the low 16 bits of its address.
    std::uint16_t Identifier() const;

protected:
    void OpenIcmpHandle();
    void OpenRawSocket();

    Platform& platform_;
    Handle IcmpHandle_ = kInvalidHandleValue;
    Socket RawSocket_ = kInvalidSocket;
    std::uint8_t Blocksize_ = 64;
    std::uint32_t ReplySize_ = 0;
    std::uint32_t Timeout_ = 5000;
    std::uint8_t TimeToLive_ = 255;
    std::uint32_t TargetAddress_ = 0;
    std::string Hostname_;
    bool Cancelled_ = false;
    WindowHandle WindowHandle_ = 0;
};

class TPing : public TICMP {
public:
    explicit TPing(Platform& platform);

    void WndProc(Message& message) override;
    void Ping() override;

    const TPingEvent& OnPing() const { return OnPing_; }
    void SetOnPing(TPingEvent handler) { OnPing_ = std::move(handler); }

    std::uint32_t ReceivedCount() const { return ReceivedCount_; }
    std::uint32_t SentCount() const { return SentCount_; }
    std::int32_t MaxRoundTrip() const { return MaxRoundTrip_; }
    std::int32_t MinRoundTrip() const { return MinRoundTrip_; }
    long double RoundTripSum() const { return RoundTripSum_; }

private:
    void PingThroughLibrary();
    void PingThroughRawSocket();
    void SendEchoRequest();
    void ReceiveEchoReply();
    void RecordRoundTrip(std::int32_t roundTrip);

    std::uint32_t ReceivedCount_ = 0;
    std::uint32_t SentCount_ = 0;
    std::int32_t MaxRoundTrip_ = 0;
    // Lowered to every smaller round trip recorded; nothing reads it.
    std::int32_t MinRoundTrip_ = INT32_MAX;
    long double RoundTripSum_ = 0;
    TPingEvent OnPing_;
};

}  // namespace tessarin
