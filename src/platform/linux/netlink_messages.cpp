#include "platform/linux/netlink_messages.h"

#include <algorithm>
#include <cstring>

namespace tessarin::linux_platform {

WalkResult WalkDatagram(const void* data, std::size_t received, std::size_t capacity, std::uint32_t sequence,
                        const NetlinkMessageHandler& onMessage) {
    return WalkMessages(data, received, capacity, sequence, onMessage);
}

void MessageBuffer::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    // Not value-initialised: the kernel fills what is used of it.
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
}

std::uint8_t* MessageBuffer::Room(std::size_t length) {
    const std::size_t needed = size_ + length + NLMSG_ALIGNTO;
    if (needed > capacity_) Reserve(std::max(needed, capacity_ * 2));
    return data_.get() + size_;
}

WalkResult KeepDatagram(MessageBuffer& kept, std::size_t received, std::size_t capacity, std::uint32_t sequence) {
    std::uint8_t* const start = kept.data_.get() + kept.size_;
    std::uint8_t* end = start;
    const WalkResult walk = WalkMessages(start, received, capacity, sequence, [&](const nlmsghdr* h, std::size_t length) {
        // Moved down over what was dropped before it, if anything was; the walk has read past it.
        if (reinterpret_cast<const std::uint8_t*>(h) != end) std::memmove(end, h, length);
        end += NLMSG_ALIGN(length);
    });
    if (walk.state != WalkState::Failed) kept.size_ += static_cast<std::size_t>(end - start);
    return walk;
}

}  // namespace tessarin::linux_platform
