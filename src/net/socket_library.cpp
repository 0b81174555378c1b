#include "net/socket_library.h"

namespace tessarin {

WinsockUnit& Winsock() {
    static WinsockUnit unit;
    return unit;
}

void StartWinsock(Sockets& sockets) {
    Winsock().WinsockStarted = false;
    const int result = sockets.WSAStartup(0x0101);
    // Every other answer, errors included, counts as started: clean-up is then still called.
    Winsock().WinsockStarted =
        result != kWsaEInval && result != kWsaSysNotReady && result != kWsaVerNotSupported;
}

void StopWinsock(Sockets& sockets) {
    if (!Winsock().WinsockStarted) return;
    sockets.WSACancelBlockingCall();  // answers ignored on purpose: nothing follows them
    sockets.WSACleanup();
}

IPv4Address ResolveHost(Sockets& sockets, const std::string& name) {
    if (name.empty()) return kInaddrNone;
    const std::uint32_t dotted = sockets.inet_addr(name);
    if (dotted != kInaddrNone) return dotted;
    const auto entry = sockets.gethostbyname(name);
    if (!entry || entry->h_length <= 0 || entry->h_addr_list.empty()) return kInaddrNone;
    return entry->h_addr_list.front();
}

}  // namespace tessarin
