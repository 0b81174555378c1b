#pragma once
// Knows at every moment whether the main IPv4 table holds a default route on an interface
// that is up, without reading the table each time: it reads the default routes and the links
// once, then follows the kernel's change notifications. Each question costs only the
// notifications that arrived since the previous one, however large the table is.
#include <map>
#include <set>
#include <vector>

#include "platform/linux/netlink_socket.h"
#include "platform/linux/route_messages.h"

namespace tessarin::linux_platform {

class DefaultRouteWatch {
public:
    DefaultRouteWatch() = default;
    DefaultRouteWatch(const DefaultRouteWatch&) = delete;
    DefaultRouteWatch& operator=(const DefaultRouteWatch&) = delete;

    // Whether a default route is on an interface that is up. `renewed`, when given, tells
    // whether that connection is another one than at the previous question: its default
    // route went away and came back in between, or it is on none of the same interfaces.
    bool HasDefaultRouteUp(bool* renewed = nullptr);

private:
    // Reads the links and default routes anew; after the notifications overflowed, too.
    bool Resync();
    void Apply(const void* message, std::size_t length);
    void DrainNotifications();
    std::set<int> UpInterfaces() const;
    void NoteIfLost();

    NetlinkSocket notices_{RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR};
    NetlinkSocket dumps_;
    bool synced_ = false;
    bool resyncNeeded_ = false;
    std::vector<DefaultRoute> routes_;
    std::map<int, bool> linkUp_;
    std::set<int> lastUp_;  // the interfaces at the previous question
    bool lostSinceAsked_ = false;
};

}  // namespace tessarin::linux_platform
