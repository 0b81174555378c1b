#include "platform/linux/linux_icmp_library.h"

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

namespace tessarin::linux_platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestinationUnreachable = 3;
constexpr std::uint8_t kSourceQuench = 4;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kParameterProblem = 12;
constexpr std::size_t kIcmpHeaderLength = 8;

// The library's status codes that the callers do not name themselves.
constexpr std::uint32_t kIpPacketTooBig = 11009;
constexpr std::uint32_t kIpBadRoute = 11012;
constexpr std::uint32_t kIpTtlExpiredReassembly = 11014;
constexpr std::uint32_t kIpParameterProblem = 11015;
constexpr std::uint32_t kIpSourceQuench = 11016;

// The status the library reports for an ICMP error about its request.
std::uint32_t StatusOf(std::uint8_t type, std::uint8_t code) {
    switch (type) {
        case kDestinationUnreachable:
            switch (code) {
                case 0:   // network
                case 6:   // network unknown
                case 9:   // network prohibited
                case 11:  // network, for this type of service
                    return kIpDestNetUnreachable;
                case 2: return kIpDestProtUnreachable;
                case 3: return kIpDestPortUnreachable;
                case 4: return kIpPacketTooBig;
                case 5: return kIpBadRoute;
                default: return kIpDestHostUnreachable;  // host, host unknown, prohibited, ...
            }
        case kTimeExceeded: return code == 0 ? kIpTtlExpiredTransit : kIpTtlExpiredReassembly;
        case kParameterProblem: return kIpParameterProblem;
        case kSourceQuench: return kIpSourceQuench;
        default: return kIpGeneralFailure;
    }
}

int OpenEchoSocket() {
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
}

std::uint16_t SequenceOf(const std::uint8_t* icmp) {
    return static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
}

void WriteReply(std::uint8_t* buffer, IPv4Address address, std::uint32_t status,
                Clock::time_point sent, const std::uint8_t* data, std::size_t dataSize) {
    ICMP_ECHO_REPLY reply;
    reply.Address = address;
    reply.Status = status;
    reply.RoundTripTime = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    reply.DataSize = static_cast<std::uint16_t>(dataSize);
    std::memcpy(buffer, &reply, sizeof reply);
    if (dataSize != 0) std::memcpy(buffer + sizeof reply, data, dataSize);
}

// Drops what earlier requests left behind: late replies, errors and the socket's pending
// error, so none of it is taken for an answer to the next request.
void Drain(int fd, std::vector<std::uint8_t>& scratch) {
    msghdr message{};
    while (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) message = msghdr{};
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    while (recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT) >= 0) {
    }
}

struct ErrorReport {
    bool matches = false;
    std::uint32_t status = 0;
    IPv4Address reporter = 0;
};

// One entry of the error queue: an ICMP error that quotes our request to `destination`
// with `sequence`. False once the queue is empty.
bool ReadErrorQueue(int fd, IPv4Address destination, std::uint16_t sequence,
                    ErrorReport& report) {
    std::uint8_t quoted[kIcmpHeaderLength];
    alignas(cmsghdr) std::uint8_t control[256];
    sockaddr_in original{};
    iovec part{quoted, sizeof quoted};
    msghdr message{};
    message.msg_name = &original;
    message.msg_namelen = sizeof original;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The queued datagram is the request as the error quotes it, starting at its ICMP header.
    const ssize_t read = recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (read < 0) return false;
    report = ErrorReport{};
    if (static_cast<std::size_t>(read) < kIcmpHeaderLength || quoted[0] != kEchoRequest ||
        SequenceOf(quoted) != sequence || original.sin_addr.s_addr != destination) {
        return true;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
        sock_extended_err error;
        std::memcpy(&error, CMSG_DATA(c), sizeof error);
        // Errors of the local stack (a refused send) are not answers from the network.
        if (error.ee_origin != SO_EE_ORIGIN_ICMP) continue;
        sockaddr_in offender;
        std::memcpy(&offender, CMSG_DATA(c) + sizeof error, sizeof offender);
        report.matches = true;
        report.status = StatusOf(error.ee_type, error.ee_code);
        report.reporter = offender.sin_family == AF_INET ? offender.sin_addr.s_addr : 0;
    }
    return true;
}

}  // namespace

LinuxIcmpLibrary::~LinuxIcmpLibrary() {
    for (const int fd : sockets_) close(fd);
}

std::uint32_t LinuxIcmpLibrary::SetErrorMode(std::uint32_t mode) {
    const std::uint32_t previous = errorMode_;
    errorMode_ = mode;
    return previous;
}

Module LinuxIcmpLibrary::LoadLibraryA(const std::string& name) {
    if (strcasecmp(name.c_str(), "ICMP.DLL") != 0) return 0;
    // The socket is refused (EACCES) unless net.ipv4.ping_group_range admits one of this
    // process's groups, in this network namespace, now.
    const int fd = OpenEchoSocket();
    if (fd < 0) return 0;
    close(fd);
    return kModule;
}

bool LinuxIcmpLibrary::GetProcAddress(Module module, const std::string& name) {
    return module == kModule &&
           (name == "IcmpCreateFile" || name == "IcmpCloseHandle" || name == "IcmpSendEcho");
}

bool LinuxIcmpLibrary::FreeLibrary(Module module) {
    return module == kModule;
}

Handle LinuxIcmpLibrary::IcmpCreateFile() {
    const int fd = OpenEchoSocket();
    if (fd < 0) return kInvalidHandleValue;
    // ICMP errors about our requests (unreachable, time exceeded) are queued for us to read
    // instead of only failing the next call.
    const int on = 1;
    if (setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on) != 0) {
        close(fd);
        return kInvalidHandleValue;
    }
    sockets_.insert(fd);
    // Shifted by one, so descriptor 0 is not the null handle.
    return static_cast<Handle>(fd) + 1;
}

bool LinuxIcmpLibrary::IcmpCloseHandle(Handle handle) {
    if (handle == 0 || handle == kInvalidHandleValue) return false;
    const int fd = static_cast<int>(handle - 1);
    if (sockets_.erase(fd) == 0) return false;
    close(fd);
    return true;
}

std::uint32_t LinuxIcmpLibrary::IcmpSendEcho(Handle handle, IPv4Address destination,
                                             const std::uint8_t* requestData,
                                             std::uint16_t requestSize,
                                             const IP_OPTION_INFORMATION* options,
                                             std::uint8_t* replyBuffer, std::uint32_t replySize,
                                             std::uint32_t timeout) {
    if (handle == 0 || handle == kInvalidHandleValue) return 0;
    const int fd = static_cast<int>(handle - 1);
    if (sockets_.count(fd) == 0) return 0;
    // Room for the record, the echoed data and an ICMP header, as the library demands.
    if (replyBuffer == nullptr ||
        replySize < sizeof(ICMP_ECHO_REPLY) + requestSize + kIcmpHeaderLength) {
        return 0;
    }
    if (requestSize != 0 && requestData == nullptr) return 0;

    // Linux takes 1 to 255, or -1 for the route's default; a TTL of 0 means that default.
    const int ttl = options != nullptr && options->Ttl != 0 ? options->Ttl : -1;
    const int tos = options != nullptr ? options->Tos : 0;
    if (setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) {
        return 0;
    }

    std::vector<std::uint8_t> packet(kIcmpHeaderLength + requestSize);
    Drain(fd, packet);
    const std::uint16_t sequence = sequence_++;
    // The kernel writes the socket's own identifier and computes the checksum as it sends;
    // both stay 0 here.
    std::fill(packet.begin(), packet.end(), std::uint8_t{0});
    packet[0] = kEchoRequest;
    packet[6] = static_cast<std::uint8_t>(sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sequence);
    if (requestSize != 0) std::memcpy(packet.data() + kIcmpHeaderLength, requestData, requestSize);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const Clock::time_point sent = Clock::now();
    const Clock::time_point deadline = sent + std::chrono::milliseconds(timeout);
    ssize_t written;
    do {
        written = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return 0;

    std::vector<std::uint8_t> reply(packet.size());
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return 0;
        // In slices, the window alive between them: a close ends the wait as a time-out.
        pollfd watch{fd, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(std::min<long long>(left, WaitPump::kSlice.count())));
        if (ready < 0 && errno != EINTR) return 0;
        if (ready <= 0) {
            if (!pump_.KeepWaiting()) return 0;
            // A handler run meanwhile may have closed the handle.
            if (sockets_.count(fd) == 0) return 0;
            continue;
        }

        if ((watch.revents & POLLERR) != 0) {
            ErrorReport report;
            while (ReadErrorQueue(fd, destination, sequence, report)) {
                if (report.matches) {
                    WriteReply(replyBuffer, report.reporter, report.status, sent, nullptr, 0);
                    return 1;
                }
            }
            // The error queue is read; what is left is the socket's error flag.
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if ((watch.revents & POLLIN) != 0) {
            for (;;) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t read = recvfrom(fd, reply.data(), reply.size(), MSG_DONTWAIT,
                                              reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (read < 0) {
                    // Also a pending error of the socket, reported once and so cleared: the
                    // next poll tells whether datagrams wait behind it.
                    break;
                }
                // The kernel delivers only echo replies carrying this socket's identifier;
                // the sequence tells ours from late answers to earlier requests.
                if (static_cast<std::size_t>(read) < kIcmpHeaderLength || reply[0] != kEchoReply ||
                    SequenceOf(reply.data()) != sequence) {
                    continue;
                }
                WriteReply(replyBuffer, from.sin_addr.s_addr, kIpSuccess, sent,
                           reply.data() + kIcmpHeaderLength,
                           static_cast<std::size_t>(read) - kIcmpHeaderLength);
                return 1;
            }
        }
    }
}

}  // namespace tessarin::linux_platform
