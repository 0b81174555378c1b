#pragma once
// An IPv4 address as the sockets and the routing tables hold it, and its dotted text.
#include <cstdint>
#include <string>

namespace tessarin {

// Four octets, the first dotted number in the lowest byte (network order in memory).
using IPv4Address = std::uint32_t;
inline constexpr IPv4Address kInaddrNone = 0xFFFFFFFFu;

// Dotted text of the four octets, "192.168.0.1".
std::string AddrToStr(IPv4Address address);
// Four groups split at ".", each through StrToInt, low 8 bits kept; text after the fourth
// group is ignored. Throws EConvertError naming the offending group.
IPv4Address StrToAddr(const std::string& text);

}  // namespace tessarin
