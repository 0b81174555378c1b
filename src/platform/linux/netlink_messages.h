#pragma once
// Reading rtnetlink datagrams: one walk over the messages of a datagram, with the checks for a
// datagram or a message cut short and for answers to another request in one place, used alike
// by the dumps, the single requests and the notifications; the buffer a dump's answer is kept
// in as it came; and one table of a message's attributes by type that the parsers look up.
// Pure functions over bytes.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace tessarin::linux_platform {

using NetlinkMessageHandler = std::function<void(const nlmsghdr* message, std::size_t length)>;

enum class WalkState {
    More,    // the answer goes on in the next datagram
    Done,    // NLMSG_DONE, an acknowledgement, or an answer that is not one of several parts
    Failed,  // an error answer, or a datagram or message cut short
};

struct WalkResult {
    WalkState state = WalkState::More;
    int error = 0;  // with Failed: the kernel's error number (positive), or EMSGSIZE for a cut
};

// The message's header, when `length` bytes hold it and the length it claims.
inline const nlmsghdr* CheckedHeader(const void* message, std::size_t length) {
    if (message == nullptr || length < NLMSG_HDRLEN) return nullptr;
    const auto* header = static_cast<const nlmsghdr*>(message);
    if (header->nlmsg_len < NLMSG_HDRLEN || header->nlmsg_len > length) return nullptr;
    return header;
}

// Walks one datagram: `received` is what recv answered with MSG_TRUNC (the datagram's own
// length, which may exceed the `capacity` of the buffer it was read into: then it was cut).
// With `sequence` 0 every message counts (notifications carry the sequence of whoever made
// the change); with another only the answers to that request, and answers to an earlier one
// are skipped. Each data message that counts goes to `onMessage`, whole.
WalkResult WalkDatagram(const void* data, std::size_t received, std::size_t capacity, std::uint32_t sequence,
                        const NetlinkMessageHandler& onMessage);

// The same walk with the handler called directly (inline), for a walk that visits every route
// of a table.
template <typename Handler>
WalkResult WalkMessages(const void* data, std::size_t received, std::size_t capacity, std::uint32_t sequence,
                        Handler&& onMessage) {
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
        onMessage(h, static_cast<std::size_t>(h->nlmsg_len));
        if (sequence != 0 && (h->nlmsg_flags & NLM_F_MULTI) == 0) answered = true;
    }
    return {answered ? WalkState::Done : WalkState::More, 0};
}

// Messages kept back to back, each at a NLMSG_ALIGNTO boundary: a dump's answer received
// straight into its end, datagram after datagram, with no pass that clears the room first
// and no copy. The capacity stays when it is cleared, so a buffer read into again allocates
// nothing.
class MessageBuffer {
public:
    MessageBuffer() = default;
    MessageBuffer(MessageBuffer&& other) noexcept { *this = std::move(other); }
    MessageBuffer& operator=(MessageBuffer&& other) noexcept;
    ~MessageBuffer();

    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    void Clear() { size_ = 0; }
    void Reserve(std::size_t capacity);
    // Room for `length` bytes after the last message, and NLMSG_ALIGNTO more for its padding:
    // what is put there counts once KeepDatagram has walked it. The messages kept so far stay
    // (they may move: pointers into the buffer do not outlive this call).
    std::uint8_t* Room(std::size_t length);

    // The messages in their order from the one at `from` (0, or an offset a walk gave):
    // `visit(header, offset)` for each until it answers false.
    template <typename Visit>
    void ForEach(Visit&& visit, std::size_t from = 0) const {
        for (std::size_t at = from; at + NLMSG_HDRLEN <= size_;) {
            const auto* h = reinterpret_cast<const nlmsghdr*>(data_ + at);
            if (!visit(h, at)) return;
            at += NLMSG_ALIGN(h->nlmsg_len);
        }
    }

private:
    friend WalkResult KeepDatagram(MessageBuffer&, std::size_t, std::size_t, std::uint32_t);
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Walks the datagram that was received into `kept`'s Room (as WalkDatagram: `received`,
// `capacity`, `sequence`) and keeps the data messages that count, each whole, after those
// already kept; what does not count (the end of the dump, answers to another request) is
// dropped. Nothing is kept of a datagram whose walk fails.
WalkResult KeepDatagram(MessageBuffer& kept, std::size_t received, std::size_t capacity, std::uint32_t sequence);

// Fills `entries[type]` with the first attribute of each type up to `max` in the run of
// attributes from `first` over `length` bytes; types above `max` are passed over. Inline: the
// table read goes through here once per route.
inline void FillAttributeTable(const rtattr* first, int length, const rtattr** entries, std::size_t max) {
    for (const rtattr* a = first; RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type <= max && entries[a->rta_type] == nullptr) entries[a->rta_type] = a;
    }
}

// A 32-bit attribute's value; 0 when there is none or it is too short.
inline std::uint32_t AttributeU32(const rtattr* attribute) {
    std::uint32_t value = 0;
    if (attribute != nullptr && RTA_PAYLOAD(attribute) >= sizeof value) {
        std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    }
    return value;
}

// The attributes of one message (or of a nested run) by type, as the parsers look them up.
template <std::size_t Max>
class AttributeTable {
public:
    AttributeTable(const rtattr* first, int length) { FillAttributeTable(first, length, slots_.data(), Max); }
    const rtattr* operator[](std::size_t type) const { return type <= Max ? slots_[type] : nullptr; }
    std::uint32_t U32(std::size_t type) const { return AttributeU32((*this)[type]); }

private:
    std::array<const rtattr*, Max + 1> slots_{};
};

// The tables each message kind is read with: every type the parsers ask for fits (no more, as
// each table is cleared per message).
using RouteAttributes = AttributeTable<RTA_TABLE>;
using RouteRequestAttributes = AttributeTable<RTA_NH_ID>;
using AddressAttributes = AttributeTable<IFA_FLAGS>;
using LinkAttributes = AttributeTable<IFLA_STATS64>;

}  // namespace tessarin::linux_platform
