#pragma once
// Knows at every moment whether the main IPv4 table holds a default route on an interface
// that is up, without reading the table each time: it reads the default routes and the links
// once, then follows the kernel's change notifications. Each question costs only the
// notifications that arrived since the previous one, however large the table is.
#include <map>
#include <vector>

#include "platform/linux/route_messages.h"

namespace tessarin::linux_platform {

class DefaultRouteWatch {
public:
    DefaultRouteWatch() = default;
    ~DefaultRouteWatch();
    DefaultRouteWatch(const DefaultRouteWatch&) = delete;
    DefaultRouteWatch& operator=(const DefaultRouteWatch&) = delete;

    bool HasDefaultRouteUp();

private:
    bool Open();
    // Reads the links and default routes anew; after the notifications overflowed, too.
    bool Resync();
    void Apply(const void* message, std::size_t length);
    void DrainNotifications();

    int monitor_ = -1;
    bool synced_ = false;
    bool resyncNeeded_ = false;
    std::vector<DefaultRoute> routes_;
    std::map<int, bool> linkUp_;
    std::vector<char> buffer_;
};

}  // namespace tessarin::linux_platform
