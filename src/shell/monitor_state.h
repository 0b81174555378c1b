#pragma once
// MonitorState: every setting and all runtime state shared between the operations, and the
// value forms they share (dotted addresses, 64-bit counters as text, date and time texts).
// Exactly one MonitorState exists; the main window owns it from creation to close.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/kernel.h"
#include "platform/toolkit.h"

namespace tessarin {

// Four octets, the first dotted number in the lowest byte (network order in memory).
using IPv4Address = std::uint32_t;
inline constexpr IPv4Address kInaddrNone = 0xFFFFFFFFu;

struct PingTarget {
    IPv4Address Address = 0;
    std::uint16_t Errors = 0;  // requests sent and not yet answered
};

inline constexpr std::size_t kPingTargetSlots = 256;
inline constexpr std::size_t kShortTextLength = 16;

struct MonitorState {
    // Settings, kept in the configuration file.
    std::string ServerFileName;
    std::string ISP_SystemeName;
    std::uint32_t IntervalDuration = 0;
    std::uint32_t PingInterval = 0;
    std::string FTPServerAddress;
    std::uint16_t FTPServerPort = 0;
    std::string FTP_UserName;
    std::string FTP_Password;
    std::vector<std::string> StatisticLines;
    std::uint32_t OutgoingDatarate = 0;
    std::uint32_t IncomingDatarate = 0;
    std::int64_t OutgoingTraffic = 0;
    std::int64_t IncomingTraffic = 0;
    std::string TrafficSinceDate;  // short text
    std::string TrafficSinceTime;  // short text
    std::array<PingTarget, kPingTargetSlots> PingTargets{};
    std::uint16_t PingTargetCount = 0;  // slots in use, from slot 0

    // Runtime state.
    std::string ConfigFileName = "VarnConfig.cfg";
    DateValue ServerStartDate;
    TimeValue ServerStartTime;
    bool Connected = false;
    std::uint8_t PingsDue = 0;
    std::uint32_t PingClock = 0;
    std::uint32_t UnansweredPings = 0;
    IPv4Address InternetAddress = 0;
    DateValue InternetSinceDate;
    TimeValue InternetSinceTime;
    std::uint32_t InternetIfIndex = 0;
    std::int64_t LastInOctets = -1;
    std::int64_t LastOutOctets = -1;
};

// A short text keeps its first 16 characters.
std::string ShortText(const std::string& text);

// Dotted text of the four octets, "192.168.0.1".
std::string AddrToStr(IPv4Address address);
// Four groups split at ".", each through StrToInt, low 8 bits kept; text after the fourth
// group is ignored. Throws EConvertError naming the offending group.
IPv4Address StrToAddr(const std::string& text);

// The toolkit's conversion of a text to a signed 32-bit integer: blanks, an optional sign,
// decimal digits. Throws EConvertError "'text' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);
// As StrToInt, and also the unsigned texts 2147483648 to 4294967295, so an unsigned 32-bit
// value written as unsigned decimal reads back; a negative text gives its 32-bit pattern.
std::uint32_t StrToUInt32(const std::string& text);

// Decimal text to a 64-bit counter; never fails. Each character counts as a digit of value
// (code - 48), wrapping on overflow, so "12a" gives 169. A leading "-" negates the rest, so
// the signed form of a negative counter reads back.
std::int64_t ParseDecimal64(const std::string& text);
// Signed decimal without padding or grouping: "-1", "0", "1234567890123".
std::string Int64ToStr(std::int64_t value);

DateValue Today(Kernel& kernel);
TimeValue CurrentTime(Kernel& kernel);

}  // namespace tessarin
