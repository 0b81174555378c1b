#include "platform/linux/default_route_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>

namespace tessarin::linux_platform {

bool DefaultRouteWatch::Resync() {
    // Subscribed before reading: a change during the reading is in the queue afterwards,
    // and applying it again is harmless.
    routes_.clear();
    linkUp_.clear();
    resyncNeeded_ = false;
    auto apply = [this](const nlmsghdr* h, std::size_t length) { Apply(h, length); };
    synced_ = dumps_.Dump(RTM_GETLINK, AF_UNSPEC, apply) == 0 && dumps_.Dump(RTM_GETROUTE, AF_INET, apply) == 0;
    return synced_;
}

void DefaultRouteWatch::Apply(const void* message, std::size_t length) {
    // The kernel drops the routes of an interface that goes down, or of an address that goes,
    // without a notification for each: after such a change the routes are read anew.
    if (static_cast<const nlmsghdr*>(message)->nlmsg_type == RTM_DELADDR) {
        resyncNeeded_ = true;
        return;
    }
    if (const auto link = ParseLink(message, length)) {
        const auto known = linkUp_.find(link->index);
        if (known != linkUp_.end() && known->second != link->up) resyncNeeded_ = true;
        linkUp_[link->index] = link->up;
        if (!link->up) NoteIfLost();
        return;
    }
    RouteChange change{};
    if (const auto route = ParseDefaultRoute(message, length, change)) {
        const auto it = std::find(routes_.begin(), routes_.end(), *route);
        if (change == RouteChange::Added && it == routes_.end()) routes_.push_back(*route);
        if (change == RouteChange::Removed && it != routes_.end()) {
            routes_.erase(it);
            NoteIfLost();
        }
    }
}

std::set<int> DefaultRouteWatch::UpInterfaces() const {
    std::set<int> up;
    for (const DefaultRoute& route : routes_) {
        for (int index : route.interfaces) {
            const auto it = linkUp_.find(index);
            if (it != linkUp_.end() && it->second) up.insert(index);
        }
    }
    return up;
}

void DefaultRouteWatch::NoteIfLost() {
    // Between two questions the connection may go and come back; the moment it was gone is
    // only seen here, while the notifications are applied in order.
    if (UpInterfaces().empty()) lostSinceAsked_ = true;
}

void DefaultRouteWatch::DrainNotifications() {
    // Most ticks find nothing to read. Changes lost while nobody read: the state is read anew.
    if (!notices_.ReadNotifications([this](const nlmsghdr* h, std::size_t length) { Apply(h, length); })) {
        Resync();
    }
}

bool DefaultRouteWatch::HasDefaultRouteUp(bool* renewed) {
    if (renewed != nullptr) *renewed = false;
    if (!notices_.Open()) return false;
    DrainNotifications();
    if ((!synced_ || resyncNeeded_) && !Resync()) return false;
    const std::set<int> up = UpInterfaces();
    // Another connection than at the previous question: it went away and came back, or it is
    // on none of the interfaces it was on (a link recreated gets a new index).
    const bool moved = std::none_of(up.begin(), up.end(), [this](int index) { return lastUp_.count(index) != 0; });
    if (renewed != nullptr) *renewed = !lastUp_.empty() && !up.empty() && (lostSinceAsked_ || moved);
    lastUp_ = up;
    lostSinceAsked_ = false;
    return !up.empty();
}

}  // namespace tessarin::linux_platform
