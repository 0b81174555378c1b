#pragma once
// Reading rtnetlink datagrams: one walk over the messages of a datagram, with the checks for a
// datagram or a message cut short and for answers to another request in one place, used alike
// by the dumps, the single requests and the notifications; and one table of a message's
// attributes by type that the parsers look up. Pure functions over bytes.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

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

// Walks one datagram: `received` is what recv answered with MSG_TRUNC (the datagram's own
// length, which may exceed the `capacity` of the buffer it was read into: then it was cut).
// With `sequence` 0 every message counts (notifications carry the sequence of whoever made
// the change); with another only the answers to that request, and answers to an earlier one
// are skipped. Each data message that counts goes to `onMessage`, whole.
WalkResult WalkDatagram(const void* data, std::size_t received, std::size_t capacity, std::uint32_t sequence,
                        const NetlinkMessageHandler& onMessage);

// The message's header, when `length` bytes hold it and the length it claims.
const nlmsghdr* CheckedHeader(const void* message, std::size_t length);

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
