#pragma once
// The socket library, started once for the life of the process, and host resolution.
#include <string>

#include "platform/sockets.h"
#include "base/ipv4_address.h"

namespace tessarin {

// Whether start-up ran and the library answered in a way that counts as started.
struct WinsockUnit {
    bool WinsockStarted = false;
};
WinsockUnit& Winsock();

void StartWinsock(Sockets& sockets);
void StopWinsock(Sockets& sockets);

// A host name or dotted text to an address; kInaddrNone on every failure (so the broadcast
// address cannot be told from a failed look-up). A dotted text is never looked up. No cache.
IPv4Address ResolveHost(Sockets& sockets, const std::string& name);

}  // namespace tessarin
