#include "platform/linux/netlink_dump.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tessarin::linux_platform {

bool NetlinkDump(std::uint16_t type, std::uint8_t family, const NetlinkMessageHandler& onMessage) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = family;
    bool ok = send(fd, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request);
    // Large enough for the biggest datagram a dump sends, so none is cut.
    std::vector<char> buffer(64 * 1024);
    bool done = false;
    while (ok && !done) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        auto remaining = static_cast<unsigned int>(n);
        for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(h, remaining);
             h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                break;
            }
            onMessage(h, h->nlmsg_len);
        }
    }
    close(fd);
    return ok && done;
}

NetlinkRequester::~NetlinkRequester() {
    if (fd_ >= 0) close(fd_);
}

int NetlinkRequester::Ask(std::vector<std::uint8_t>& request, const NetlinkMessageHandler& onAnswer) {
    if (request.size() < NLMSG_HDRLEN) return EINVAL;
    if (fd_ < 0) {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) return EIO;
        timeval timeout{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The error answer need not quote the whole request back.
        const int one = 1;
        setsockopt(fd_, SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
        buffer_.resize(32 * 1024);
    }
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_len = static_cast<std::uint32_t>(request.size());
    header->nlmsg_seq = ++sequence_;
    header->nlmsg_flags |= NLM_F_REQUEST;
    ssize_t sent;
    do {
        sent = send(fd_, request.data(), request.size(), 0);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(request.size())) return EIO;
    // Answers to an earlier request that timed out may still come first: they are skipped by
    // their sequence number.
    while (true) {
        const ssize_t n = recv(fd_, buffer_.data(), buffer_.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return EIO;
        auto remaining = static_cast<unsigned int>(n);
        for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer_.data()); NLMSG_OK(h, remaining);
             h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_seq != sequence_) continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                if (h->nlmsg_len < NLMSG_LENGTH(sizeof(int))) return EIO;
                const int error = *static_cast<const int*>(NLMSG_DATA(h));
                return -error;
            }
            if (onAnswer) onAnswer(h, h->nlmsg_len);
            return 0;
        }
    }
}

}  // namespace tessarin::linux_platform
