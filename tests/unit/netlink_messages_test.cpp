// The one walk over a netlink datagram that the dumps, the requests and the notifications
// share, and the attribute table the parsers look attributes up in.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "netlink_message_builder.h"
#include "platform/linux/netlink_messages.h"

namespace tessarin::linux_platform {
namespace {

constexpr std::uint32_t kAsked = 7;

// A datagram of messages back to back, each given as (type, sequence, flags).
struct Part {
    std::uint16_t type;
    std::uint32_t sequence;
    std::uint16_t flags;
    int error = 0;  // for NLMSG_ERROR
};

std::vector<std::uint8_t> Datagram(const std::vector<Part>& parts) {
    std::vector<std::uint8_t> bytes;
    for (const Part& part : parts) {
        std::vector<std::uint8_t> one;
        if (part.type == NLMSG_ERROR) {
            nlmsgerr body{};
            body.error = -part.error;
            Message message(part.type, body);
            message.Answering(part.sequence, part.flags);
            const auto* data = static_cast<const std::uint8_t*>(message.Data());
            one.assign(data, data + message.Size());
        } else {
            Message message(part.type, rtmsg{});
            message.U32(RTA_PRIORITY, part.sequence);  // tells the messages apart
            message.Answering(part.sequence, part.flags);
            const auto* data = static_cast<const std::uint8_t*>(message.Data());
            one.assign(data, data + message.Size());
        }
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

TEST(NetlinkWalkTest, EachDatagramEndsAsItsMessagesSay) {
    const struct {
        const char* name;
        std::vector<Part> parts;
        std::uint32_t sequence;
        WalkState state;
        int error;
        int delivered;
    } rows[] = {
        {"a dump's part", {{RTM_NEWROUTE, kAsked, NLM_F_MULTI}, {RTM_NEWROUTE, kAsked, NLM_F_MULTI}}, kAsked,
         WalkState::More, 0, 2},
        {"a dump's end", {{RTM_NEWROUTE, kAsked, NLM_F_MULTI}, {NLMSG_DONE, kAsked, NLM_F_MULTI}}, kAsked,
         WalkState::Done, 0, 1},
        {"a single answer", {{RTM_NEWLINK, kAsked, 0}}, kAsked, WalkState::Done, 0, 1},
        {"an acknowledgement", {{NLMSG_ERROR, kAsked, 0, 0}}, kAsked, WalkState::Done, 0, 0},
        {"an error", {{NLMSG_ERROR, kAsked, 0, ENODEV}}, kAsked, WalkState::Failed, ENODEV, 0},
        {"an earlier request's late answers are passed over",
         {{NLMSG_ERROR, kAsked - 1, 0, ESRCH}, {RTM_NEWLINK, kAsked - 1, 0}, {RTM_NEWLINK, kAsked, 0}}, kAsked,
         WalkState::Done, 0, 1},
        {"notifications: every one, whoever asked", {{RTM_NEWROUTE, 0, 0}, {RTM_DELROUTE, 41, 0}}, 0,
         WalkState::More, 0, 2},
    };
    for (const auto& row : rows) {
        const std::vector<std::uint8_t> bytes = Datagram(row.parts);
        int delivered = 0;
        const WalkResult walk = WalkDatagram(bytes.data(), bytes.size(), bytes.size(), row.sequence,
                                             [&](const nlmsghdr*, std::size_t) { ++delivered; });
        EXPECT_EQ(walk.state, row.state) << row.name;
        EXPECT_EQ(walk.error, row.error) << row.name;
        EXPECT_EQ(delivered, row.delivered) << row.name;
    }
}

TEST(NetlinkWalkTest, ADatagramOrAMessageCutShortFailsTheWalk) {
    std::vector<std::uint8_t> bytes = Datagram({{RTM_NEWROUTE, kAsked, NLM_F_MULTI}, {RTM_NEWROUTE, kAsked, NLM_F_MULTI}});
    int delivered = 0;
    auto count = [&](const nlmsghdr*, std::size_t) { ++delivered; };
    // Larger than the buffer it was read into: its end is lost, so nothing of it is used.
    WalkResult walk = WalkDatagram(bytes.data(), bytes.size() + 16, bytes.size(), kAsked, count);
    EXPECT_EQ(walk.state, WalkState::Failed);
    EXPECT_EQ(walk.error, EMSGSIZE);
    EXPECT_EQ(delivered, 0);
    // The second message claims more than the datagram holds.
    walk = WalkDatagram(bytes.data(), bytes.size() - 4, bytes.size(), kAsked, count);
    EXPECT_EQ(walk.state, WalkState::Failed);
    EXPECT_EQ(walk.error, EMSGSIZE);
    EXPECT_EQ(delivered, 1);
    // Less than a header left over.
    bytes.resize(bytes.size() + 8, 0);
    delivered = 0;
    walk = WalkDatagram(bytes.data(), bytes.size(), bytes.size(), kAsked, count);
    EXPECT_EQ(walk.state, WalkState::Failed);
    EXPECT_EQ(delivered, 2);
}

TEST(AttributeTableTest, EachTypeIsFoundByItsNumberAndTheFirstOfATypeCounts) {
    Message message(RTM_NEWROUTE, rtmsg{});
    message.U32(RTA_OIF, 3);
    message.U32(RTA_GATEWAY, 0x0100000A);
    message.U32(RTA_OIF, 9);  // a second of the same type
    message.U32(RTA_MAX + 5, 1);  // beyond what the table holds
    const std::uint8_t shortValue[2] = {1, 2};
    message.Attribute(RTA_PRIORITY, shortValue, sizeof shortValue);
    const auto* header = static_cast<const nlmsghdr*>(message.Data());
    const RouteAttributes tb(RTM_RTA(static_cast<const rtmsg*>(NLMSG_DATA(header))),
                             static_cast<int>(RTM_PAYLOAD(header)));
    EXPECT_EQ(tb.U32(RTA_OIF), 3u);
    EXPECT_EQ(tb.U32(RTA_GATEWAY), 0x0100000Au);
    EXPECT_EQ(tb[RTA_DST], nullptr);
    EXPECT_EQ(tb[RTA_MAX + 5], nullptr);
    ASSERT_NE(tb[RTA_PRIORITY], nullptr);
    EXPECT_EQ(tb.U32(RTA_PRIORITY), 0u);  // too short for a number

    // An attribute that runs past the message ends the table there.
    const RouteAttributes cut(RTM_RTA(static_cast<const rtmsg*>(NLMSG_DATA(header))), 8 + 4);
    EXPECT_EQ(cut.U32(RTA_OIF), 3u);
    EXPECT_EQ(cut[RTA_GATEWAY], nullptr);
}

}  // namespace
}  // namespace tessarin::linux_platform
