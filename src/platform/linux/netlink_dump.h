#pragma once
// One rtnetlink dump on a socket of its own: every answer message handed to a callback, in
// the kernel's order. Linear in the number of messages, however many there are.
#include <cstddef>
#include <cstdint>
#include <functional>

struct nlmsghdr;

namespace tessarin::linux_platform {

using NetlinkMessageHandler = std::function<void(const nlmsghdr* message, std::size_t length)>;

// `type` is RTM_GETLINK, RTM_GETADDR or RTM_GETROUTE; false when the dump failed or was cut.
bool NetlinkDump(std::uint16_t type, std::uint8_t family, const NetlinkMessageHandler& onMessage);

}  // namespace tessarin::linux_platform
