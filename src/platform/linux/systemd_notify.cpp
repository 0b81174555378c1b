#include "platform/linux/systemd_notify.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tessarin::linux_platform {
namespace {

std::string TakeVariable(const char* name) {
    const char* value = std::getenv(name);
    std::string taken = value != nullptr ? value : "";
    unsetenv(name);
    return taken;
}

std::uint64_t MonotonicUsec() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// A decimal count without sign or blank; 0 for anything else.
std::uint64_t ParseCount(const std::string& text) {
    if (text.empty() || text.size() > 19) return 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

bool NotifySocketAddress(const std::string& value, sockaddr_un& address, socklen_t& length) {
    if (value.size() < 2 || (value[0] != '/' && value[0] != '@')) return false;
    // An abstract name has no terminating NUL; a path needs room for one.
    if (value.size() > sizeof(address.sun_path) - (value[0] == '/' ? 1 : 0)) return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, value.data(), value.size());
    if (value[0] == '@') address.sun_path[0] = '\0';
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + value.size() + (value[0] == '/' ? 1 : 0));
    return true;
}

std::string NotifyStatusLine(const std::string& status) {
    std::string line = status;
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return line;
}

SystemdNotify::SystemdNotify() {
    const std::string socketName = TakeVariable("NOTIFY_SOCKET");
    const std::string watchdogUsec = TakeVariable("WATCHDOG_USEC");
    const std::string watchdogPid = TakeVariable("WATCHDOG_PID");
    if (!NotifySocketAddress(socketName, address_, addressLength_)) return;
    socket_.Reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket_.Valid()) return;
    // The watchdog of another process (the service's main process, when this one is a child
    // that inherited the environment) is not ours to feed.
    if (watchdogPid.empty() || ParseCount(watchdogPid) == static_cast<std::uint64_t>(getpid())) {
        watchdogUsec_ = ParseCount(watchdogUsec);
    }
}

void SystemdNotify::Send(const std::string& message) {
    if (!socket_.Valid()) return;
    // Non-blocking: a manager that does not read never holds up the loop. What it does not
    // take is lost on purpose; the next status or sign of life follows.
    sendto(socket_.Get(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
           reinterpret_cast<const sockaddr*>(&address_), addressLength_);
}

void SystemdNotify::Ready(const std::string& status) {
    Send("READY=1\nSTATUS=" + NotifyStatusLine(status));
}

void SystemdNotify::Status(const std::string& status) {
    Send("STATUS=" + NotifyStatusLine(status));
}

void SystemdNotify::TickInterval(std::uint32_t milliseconds) {
    if (watchdogUsec_ == 0 || milliseconds == 0) return;
    // A configuration whose ticks are further apart than the unit's watchdog allows would
    // have the service killed for being slow: the period becomes three ticks.
    const std::uint64_t needed = static_cast<std::uint64_t>(milliseconds) * 3000u;
    if (watchdogUsec_ >= needed) return;
    watchdogUsec_ = needed;
    Send("WATCHDOG_USEC=" + std::to_string(needed));
}

void SystemdNotify::Alive() {
    if (watchdogUsec_ == 0) return;
    const std::uint64_t now = MonotonicUsec();
    if (fedOnce_ && now - lastAliveUsec_ < watchdogUsec_ / 4) return;
    fedOnce_ = true;
    lastAliveUsec_ = now;
    Send("WATCHDOG=1");
}

void SystemdNotify::Stopping() {
    Send("STOPPING=1");
}

}  // namespace tessarin::linux_platform
