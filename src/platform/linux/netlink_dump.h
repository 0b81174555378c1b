#pragma once
// One rtnetlink dump on a socket of its own: every answer message handed to a callback, in
// the kernel's order. Linear in the number of messages, however many there are.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct nlmsghdr;

namespace tessarin::linux_platform {

using NetlinkMessageHandler = std::function<void(const nlmsghdr* message, std::size_t length)>;

// `type` is RTM_GETLINK, RTM_GETADDR or RTM_GETROUTE; false when the dump failed or was cut.
bool NetlinkDump(std::uint16_t type, std::uint8_t family, const NetlinkMessageHandler& onMessage);

}  // namespace tessarin::linux_platform

namespace tessarin::linux_platform {

// A netlink socket kept open for single requests (no dumps): one datagram out, one answer
// back. Cheap enough for every tick.
class NetlinkRequester {
public:
    NetlinkRequester() = default;
    ~NetlinkRequester();
    NetlinkRequester(const NetlinkRequester&) = delete;
    NetlinkRequester& operator=(const NetlinkRequester&) = delete;

    // Sends the request (a whole netlink message; its sequence number is set here) and waits
    // for its answer: an answering message goes to `onAnswer`. Answers 0, the kernel's error
    // number (positive: ENODEV, EEXIST, ESRCH ...), or EIO when no usable answer came. A
    // request with NLM_F_ACK is answered by the acknowledgement alone.
    int Ask(std::vector<std::uint8_t>& request, const NetlinkMessageHandler& onAnswer = {});

private:
    int fd_ = -1;
    std::uint32_t sequence_ = 0;
    std::vector<char> buffer_;
};

}  // namespace tessarin::linux_platform
