#pragma once
// Every caption and status text the window shows, in one place, as pure functions of what
// they show. Texts are the system's own, spelling included.
#include <cstdint>
#include <string>

#include "base/ipv4_address.h"

namespace tessarin {

// Caption::InternetAddress: "IP :  " and the dotted address.
std::string InternetAddressCaption(IPv4Address address);
// Caption::InternetSince and Caption::TrafficSince: "since: <date> at <time>".
std::string SinceCaption(const std::string& date, const std::string& time);
// Caption::BytesIn and Caption::BytesOut: the total, "<n> Bytes".
std::string BytesCaption(std::int64_t bytes);
// Caption::RateIn and Caption::RateOut: bytes per second in units of 128, "<n> KBps".
std::string RateCaption(std::int64_t bytesPerSecond);

// The status line.
inline constexpr const char* kStatusConnectionLost = "Internetconnetion lost";
inline constexpr const char* kStatusConnectionFound = "Internetconnection found";
inline constexpr const char* kStatusReestablished = "Internetconnection (re)established";
inline constexpr const char* kStatusInvalidParameter = "Error: Invalid Parameter";
inline constexpr const char* kStatusUnknownError = "unknown Error occured";
inline constexpr const char* kStatusPingFailed = "ping failed";
// "pinging <address> ..." while a request is out.
std::string PingingStatus(IPv4Address target);
// "<due>: ping <address> in <ms>ms" for a reply, with the replies still due.
std::string ReplyStatus(unsigned due, IPv4Address from, std::int32_t roundtime);

// The log line beside the "No ICMP available" box: how to give `program` the right to ping.
std::string NoIcmpLogLine(const std::string& program);

}  // namespace tessarin
