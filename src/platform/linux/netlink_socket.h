#pragma once
// An rtnetlink socket of our own, kept open: dumps (every answer message to a handler, in the
// kernel's order, linear in their number), single requests (one datagram out, its answer
// back), and the notifications of the groups it hears. All three read through the one walk of
// netlink_messages.h.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/linux/netlink_messages.h"
#include "platform/linux/unique_fd.h"

namespace tessarin::linux_platform {

class NetlinkSocket {
public:
    // `groups`: the RTMGRP_* groups whose notifications it hears; such a socket never blocks.
    // Opened at first use.
    explicit NetlinkSocket(std::uint32_t groups = 0) : groups_(groups) {}

    // One dump of `type` (RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE) for `family`: 0 once the
    // kernel said it was done, else an error number (EIO when no whole answer came in time).
    int Dump(std::uint16_t type, std::uint8_t family, const NetlinkMessageHandler& onMessage);
    // The same dump with its answer kept: each datagram received straight into `kept`'s end
    // and its messages left there (KeepDatagram), no call per message; `onDatagram` is told
    // where each datagram's messages begin, while they are still in the cache. On an error
    // `kept` holds part of the answer.
    using DatagramHandler = std::function<void(std::size_t firstKept)>;
    int DumpKept(std::uint16_t type, std::uint8_t family, MessageBuffer& kept, const DatagramHandler& onDatagram = {});
    // Sends the request (a whole netlink message; its sequence number is set here) and waits
    // for its answer: an answering message goes to `onAnswer`. Answers 0, the kernel's error
    // number (positive: ENODEV, EEXIST, ESRCH ...), or EIO when no usable answer came. A
    // request with NLM_F_ACK is answered by the acknowledgement alone.
    int Ask(std::vector<std::uint8_t>& request, const NetlinkMessageHandler& onAnswer = {});
    // The notifications that arrived so far, without waiting. False when some were lost (the
    // kernel's queue overflowed, or a datagram came cut) or the socket cannot be had: the state
    // they tell of must then be read anew.
    bool ReadNotifications(const NetlinkMessageHandler& onMessage);
    // The socket could be opened (and joined its groups).
    bool Open();

private:
    // Sends the dump request: its sequence number, 0 when it could not be sent.
    std::uint32_t AskDump(std::uint16_t type, std::uint8_t family);
    // Reads answers to `sequence` until the walk is done; 0 or an error number.
    int Receive(std::uint32_t sequence, const NetlinkMessageHandler& onMessage);
    // What a walk that failed, or a receive that got nothing, answers; the socket is dropped
    // where the rest of the answer may still be queued.
    int Failure(const WalkResult& walk);
    std::uint32_t NextSequence();

    std::uint32_t groups_;
    UniqueFd fd_;
    std::uint32_t sequence_ = 0;
    std::vector<char> buffer_;
};

}  // namespace tessarin::linux_platform
