#include "platform/linux/netlink_messages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tessarin::linux_platform {

WalkResult WalkDatagram(const void* data, std::size_t received, std::size_t capacity, std::uint32_t sequence,
                        const NetlinkMessageHandler& onMessage) {
    return WalkMessages(data, received, capacity, sequence, onMessage);
}

namespace {

// A large table's buffer in huge pages where the kernel has them: some 60 MB at 1,000,000
// routes would otherwise be faulted in 4 KiB at a time on its first reading.
constexpr std::size_t kHugePage = 2u << 20;

}  // namespace

MessageBuffer& MessageBuffer::operator=(MessageBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

MessageBuffer::~MessageBuffer() {
    std::free(data_);
}

void MessageBuffer::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    const bool huge = capacity >= 2 * kHugePage;
    const std::size_t alignment = huge ? kHugePage : alignof(std::max_align_t);
    capacity = (capacity + alignment - 1) / alignment * alignment;
    // Not cleared: the kernel fills what is used of it.
    auto* grown = static_cast<std::uint8_t*>(std::aligned_alloc(alignment, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    if (huge) madvise(grown, capacity, MADV_HUGEPAGE);  // a hint: without it, small pages
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::free(data_);
    data_ = grown;
    capacity_ = capacity;
}

std::uint8_t* MessageBuffer::Room(std::size_t length) {
    const std::size_t needed = size_ + length + NLMSG_ALIGNTO;
    if (needed > capacity_) Reserve(std::max(needed, capacity_ * 2));
    return data_ + size_;
}

WalkResult KeepDatagram(MessageBuffer& kept, std::size_t received, std::size_t capacity, std::uint32_t sequence) {
    std::uint8_t* const start = kept.data_ + kept.size_;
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
