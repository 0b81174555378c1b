#pragma once
// rtnetlink messages assembled in a test, attribute by attribute, for the parsers of the Linux
// layer to be fed bytes without a socket.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

namespace tessarin::linux_platform {

// An rtnetlink message assembled attribute by attribute.
class Message {
public:
    template <typename Body>
    Message(std::uint16_t type, const Body& body) {
        nlmsghdr header{};
        header.nlmsg_type = type;
        Append(&header, sizeof header);
        Append(&body, sizeof body);
        Pad();
    }
    void Attribute(std::uint16_t type, const void* data, std::size_t size) {
        rtattr attribute{};
        attribute.rta_type = type;
        attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        Append(&attribute, sizeof attribute);
        Append(data, size);
        Pad();
    }
    void U32(std::uint16_t type, std::uint32_t value) { Attribute(type, &value, sizeof value); }
    // The header's sequence number and flags, as the kernel sets them on an answer.
    void Answering(std::uint32_t sequence, std::uint16_t flags) {
        auto* header = reinterpret_cast<nlmsghdr*>(bytes_.data());
        header->nlmsg_seq = sequence;
        header->nlmsg_flags = flags;
    }
    const void* Data() {
        reinterpret_cast<nlmsghdr*>(bytes_.data())->nlmsg_len = static_cast<std::uint32_t>(bytes_.size());
        return bytes_.data();
    }
    std::size_t Size() const { return bytes_.size(); }

private:
    void Append(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void Pad() { bytes_.resize(NLMSG_ALIGN(bytes_.size())); }
    std::vector<std::uint8_t> bytes_;
};

inline rtmsg Route(std::uint8_t dstLength, std::uint8_t table = RT_TABLE_MAIN, std::uint8_t type = RTN_UNICAST) {
    rtmsg route{};
    route.rtm_family = AF_INET;
    route.rtm_dst_len = dstLength;
    route.rtm_table = table;
    route.rtm_type = type;
    return route;
}

}  // namespace tessarin::linux_platform
