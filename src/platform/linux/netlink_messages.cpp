#include "platform/linux/netlink_messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessarin::linux_platform {

WalkResult WalkDatagram(const void* data, std::size_t received, std::size_t capacity, std::uint32_t sequence,
                        const NetlinkMessageHandler& onMessage) {
    // A datagram larger than the buffer lost its end: nothing of it can be trusted to be whole.
    if (received > capacity) return {WalkState::Failed, EMSGSIZE};
    const auto* at = static_cast<const std::uint8_t*>(data);
    std::size_t remaining = received;
    bool answered = false;
    while (remaining > 0) {
        const nlmsghdr* h = CheckedHeader(at, remaining);
        if (h == nullptr) return {WalkState::Failed, EMSGSIZE};  // a message that overruns the datagram
        const std::size_t step = std::min<std::size_t>(NLMSG_ALIGN(h->nlmsg_len), remaining);
        at += step;
        remaining -= step;
        if (sequence != 0 && h->nlmsg_seq != sequence) continue;  // an earlier request's late answer
        if (h->nlmsg_type == NLMSG_DONE) return {WalkState::Done, 0};
        if (h->nlmsg_type == NLMSG_ERROR) {
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(int))) return {WalkState::Failed, EMSGSIZE};
            int error = 0;
            std::memcpy(&error, NLMSG_DATA(h), sizeof error);
            // Error 0 is the acknowledgement.
            return error == 0 ? WalkResult{WalkState::Done, 0} : WalkResult{WalkState::Failed, -error};
        }
        if (h->nlmsg_type == NLMSG_NOOP) continue;
        onMessage(h, h->nlmsg_len);
        if (sequence != 0 && (h->nlmsg_flags & NLM_F_MULTI) == 0) answered = true;
    }
    return {answered ? WalkState::Done : WalkState::More, 0};
}

const nlmsghdr* CheckedHeader(const void* message, std::size_t length) {
    if (message == nullptr || length < NLMSG_HDRLEN) return nullptr;
    const auto* header = static_cast<const nlmsghdr*>(message);
    if (header->nlmsg_len < NLMSG_HDRLEN || header->nlmsg_len > length) return nullptr;
    return header;
}

}  // namespace tessarin::linux_platform
