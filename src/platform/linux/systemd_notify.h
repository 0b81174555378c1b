#pragma once
// The service manager as systemd speaks to its services: the notify protocol, one datagram of
// "KEY=value" lines to the socket named in $NOTIFY_SOCKET (a path, or an abstract name when it
// starts with '@'). Written here in the few lines the protocol takes, so the program needs no
// libsystemd; the behaviour is sd_notify's: the variables are taken out of the environment at
// the start (a dialer or the upload helper must not speak for the service), and a datagram
// that cannot be sent is dropped without a word, as the manager that went away cannot read it.
// The watchdog is fed only when $WATCHDOG_USEC is set for this process (WATCHDOG_PID, when
// set, names it), at most four times per period however fast the loop ticks.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

#include "platform/linux/unique_fd.h"
#include "platform/service_manager.h"

namespace tessarin::linux_platform {

// The socket address $NOTIFY_SOCKET names: a path from '/', an abstract name from '@'. False for
// an empty value, another kind (vsock) or a name too long for a unix socket address.
bool NotifySocketAddress(const std::string& value, sockaddr_un& address, socklen_t& length);

// A status line as the protocol can carry it: one line, control characters blanked.
std::string NotifyStatusLine(const std::string& status);

class SystemdNotify : public ServiceManager {
public:
    // Reads and clears NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID; without a socket every
    // call does nothing.
    SystemdNotify();

    void Ready(const std::string& status) override;
    void Status(const std::string& status) override;
    void TickInterval(std::uint32_t milliseconds) override;
    void Alive() override;
    void Stopping() override;

    bool Watched() const { return watchdogUsec_ > 0; }

private:
    void Send(const std::string& message);

    UniqueFd socket_;
    sockaddr_un address_{};
    socklen_t addressLength_ = 0;
    std::uint64_t watchdogUsec_ = 0;
    std::uint64_t lastAliveUsec_ = 0;
    bool fedOnce_ = false;
};

}  // namespace tessarin::linux_platform
