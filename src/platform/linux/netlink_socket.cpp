#include "platform/linux/netlink_socket.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace tessarin::linux_platform {

namespace {

// Larger than any datagram the kernel sends on rtnetlink (it keeps them within 32 KiB), so
// none is cut.
constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

bool NetlinkSocket::Open() {
    if (fd_.Valid()) return true;
    const int flags = SOCK_RAW | SOCK_CLOEXEC | (groups_ != 0 ? SOCK_NONBLOCK : 0);
    UniqueFd fd(socket(AF_NETLINK, flags, NETLINK_ROUTE));
    if (!fd.Valid()) return false;
    if (groups_ != 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = groups_;
        if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    } else {
        // A kernel that does not answer within this long is not going to.
        timeval timeout{2, 0};
        setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The error answer need not quote the whole request back.
        const int one = 1;
        setsockopt(fd.Get(), SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
    }
    buffer_.resize(kBufferSize);
    fd_ = std::move(fd);
    return true;
}

std::uint32_t NetlinkSocket::NextSequence() {
    // 0 is what the walk takes for "any message".
    if (++sequence_ == 0) ++sequence_;
    return sequence_;
}

int NetlinkSocket::Failure(const WalkResult& walk) {
    if (walk.state != WalkState::Failed || walk.error == EMSGSIZE) {
        // Nothing came in time, or a datagram came cut: the rest of the answer may be queued
        // still, so a fresh socket next time.
        fd_.Reset();
        return EIO;
    }
    return walk.error;
}

int NetlinkSocket::Receive(std::uint32_t sequence, const NetlinkMessageHandler& onMessage) {
    static const NetlinkMessageHandler ignore = [](const nlmsghdr*, std::size_t) {};
    while (true) {
        const ssize_t n = recv(fd_.Get(), buffer_.data(), buffer_.size(), MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Failure({});
        const WalkResult walk =
            WalkDatagram(buffer_.data(), static_cast<std::size_t>(n), buffer_.size(), sequence, onMessage ? onMessage : ignore);
        if (walk.state == WalkState::Done) return 0;
        if (walk.state == WalkState::Failed) return Failure(walk);
    }
}

std::uint32_t NetlinkSocket::AskDump(std::uint16_t type, std::uint8_t family) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = NextSequence();
    request.body.rtgen_family = family;
    ssize_t sent;
    do {
        sent = send(fd_.Get(), &request, sizeof request, 0);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof request) ? request.header.nlmsg_seq : 0;
}

int NetlinkSocket::Dump(std::uint16_t type, std::uint8_t family, const NetlinkMessageHandler& onMessage) {
    if (!Open()) return EIO;
    const std::uint32_t sequence = AskDump(type, family);
    if (sequence == 0) return EIO;
    const int error = Receive(sequence, onMessage);
    // A dump that ended in an error may have left the kernel's side of it running.
    if (error != 0) fd_.Reset();
    return error;
}

int NetlinkSocket::DumpKept(std::uint16_t type, std::uint8_t family, MessageBuffer& kept,
                            const DatagramHandler& onDatagram) {
    if (!Open()) return EIO;
    const std::uint32_t sequence = AskDump(type, family);
    if (sequence == 0) return EIO;
    while (true) {
        std::uint8_t* room = kept.Room(kBufferSize);
        const ssize_t n = recv(fd_.Get(), room, kBufferSize, MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Failure({});
        const std::size_t first = kept.Size();
        const WalkResult walk = KeepDatagram(kept, static_cast<std::size_t>(n), kBufferSize, sequence);
        if (walk.state != WalkState::Failed && onDatagram) onDatagram(first);
        if (walk.state == WalkState::Done) return 0;
        if (walk.state == WalkState::Failed) {
            const int error = Failure(walk);
            // As in Dump: the kernel's side of it may still be running.
            fd_.Reset();
            return error;
        }
    }
}

int NetlinkSocket::Ask(std::vector<std::uint8_t>& request, const NetlinkMessageHandler& onAnswer) {
    if (request.size() < NLMSG_HDRLEN) return EINVAL;
    if (!Open()) return EIO;
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_len = static_cast<std::uint32_t>(request.size());
    header->nlmsg_seq = NextSequence();
    header->nlmsg_flags |= NLM_F_REQUEST;
    ssize_t sent;
    do {
        sent = send(fd_.Get(), request.data(), request.size(), 0);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(request.size())) return EIO;
    return Receive(header->nlmsg_seq, onAnswer);
}

bool NetlinkSocket::ReadNotifications(const NetlinkMessageHandler& onMessage) {
    if (!Open()) return false;
    bool whole = true;
    while (true) {
        const ssize_t n = recv(fd_.Get(), buffer_.data(), buffer_.size(), MSG_TRUNC);
        if (n > 0) {
            const WalkResult walk = WalkDatagram(buffer_.data(), static_cast<std::size_t>(n), buffer_.size(), 0, onMessage);
            if (walk.state == WalkState::Failed && walk.error == EMSGSIZE) whole = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: changes were lost while nobody read.
        if (n < 0 && errno == ENOBUFS) {
            whole = false;
            continue;
        }
        return whole;  // EAGAIN: nothing more is pending
    }
}

}  // namespace tessarin::linux_platform
