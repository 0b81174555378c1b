#pragma once
// MonitorState: every setting and all runtime state shared between the monitor's parts.
// Exactly one MonitorState exists; the main form owns it from creation to close.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ipv4_address.h"
#include "base/value_forms.h"
#include "platform/datetime.h"
#include "platform/kernel.h"

namespace tessarin {

struct PingTarget {
    IPv4Address Address = 0;
    std::uint16_t Errors = 0;  // requests sent and not yet answered
};

inline constexpr std::size_t kPingTargetSlots = 256;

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

// The local date and time now, from the kernel's clock.
DateValue Today(Kernel& kernel);
TimeValue CurrentTime(Kernel& kernel);

}  // namespace tessarin
