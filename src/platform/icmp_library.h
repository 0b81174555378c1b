#pragma once
// The system's ICMP echo library (ICMP.DLL on Windows), loaded at run time: whether it can be
// loaded, which of its entry points it has, and the three calls themselves. A caller calls
// only entry points the library has.
#include <cstdint>
#include <string>

#include "base/ipv4_address.h"
#include "platform/win_types.h"

namespace tessarin {

using Module = std::uintptr_t;  // 0 = not loaded
inline constexpr Handle kInvalidHandleValue = ~Handle{0};

inline constexpr std::uint32_t kIpSuccess = 0;
inline constexpr std::uint32_t kIpBufTooSmall = 11001;
inline constexpr std::uint32_t kIpDestNetUnreachable = 11002;
inline constexpr std::uint32_t kIpDestHostUnreachable = 11003;
inline constexpr std::uint32_t kIpDestProtUnreachable = 11004;
inline constexpr std::uint32_t kIpDestPortUnreachable = 11005;
inline constexpr std::uint32_t kIpReqTimedOut = 11010;
inline constexpr std::uint32_t kIpTtlExpiredTransit = 11013;
inline constexpr std::uint32_t kIpGeneralFailure = 11050;

struct IP_OPTION_INFORMATION {
    std::uint8_t Ttl = 0;
    std::uint8_t Tos = 0;
    std::uint8_t Flags = 0;
    std::uint8_t OptionsSize = 0;
    const std::uint8_t* OptionsData = nullptr;
};

// The record a reply buffer starts with.
struct ICMP_ECHO_REPLY {
    IPv4Address Address = 0;
    std::uint32_t Status = 0;
    std::uint32_t RoundTripTime = 0;  // ms
    std::uint16_t DataSize = 0;
    std::uint16_t Reserved = 0;
};

class IcmpLibrary {
public:
    virtual ~IcmpLibrary() = default;

    // The process's error mode (SEM_NOOPENFILEERRORBOX keeps a missing library from
    // raising a system box). Answers the previous mode.
    virtual std::uint32_t SetErrorMode(std::uint32_t mode) = 0;
    virtual Module LoadLibraryA(const std::string& name) = 0;
    // Whether the loaded module has the entry point of that name.
    virtual bool GetProcAddress(Module module, const std::string& name) = 0;
    virtual bool FreeLibrary(Module module) = 0;

    // kInvalidHandleValue on failure.
    virtual Handle IcmpCreateFile() = 0;
    virtual bool IcmpCloseHandle(Handle handle) = 0;
    // Sends one echo request and waits up to `timeout` ms. Answers the number of replies
    // written to `replyBuffer`, which then starts with an ICMP_ECHO_REPLY.
    virtual std::uint32_t IcmpSendEcho(Handle handle, IPv4Address destination,
                                       const std::uint8_t* requestData, std::uint16_t requestSize,
                                       const IP_OPTION_INFORMATION* options,
                                       std::uint8_t* replyBuffer, std::uint32_t replySize,
                                       std::uint32_t timeout) = 0;
};

inline constexpr std::uint32_t kSemNoOpenFileErrorBox = 0x8000;

}  // namespace tessarin
