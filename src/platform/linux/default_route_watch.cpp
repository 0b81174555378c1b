#include "platform/linux/default_route_watch.h"

#include "platform/linux/netlink_dump.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessarin::linux_platform {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Walks the messages of one datagram.
template <typename F>
bool ForEachMessage(const char* data, std::size_t length, F&& onMessage) {
    auto remaining = static_cast<unsigned int>(length);
    for (auto* h = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(h, remaining); h = NLMSG_NEXT(h, remaining)) {
        if (h->nlmsg_type == NLMSG_DONE) return false;
        if (h->nlmsg_type == NLMSG_ERROR) return false;
        onMessage(h, h->nlmsg_len);
    }
    return true;
}

}  // namespace

DefaultRouteWatch::~DefaultRouteWatch() {
    if (monitor_ >= 0) close(monitor_);
}

bool DefaultRouteWatch::Open() {
    monitor_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (monitor_ < 0) return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR;
    if (bind(monitor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(monitor_);
        monitor_ = -1;
        return false;
    }
    return true;
}

bool DefaultRouteWatch::Resync() {
    // Subscribed before reading: a change during the reading is in the queue afterwards,
    // and applying it again is harmless.
    routes_.clear();
    linkUp_.clear();
    resyncNeeded_ = false;
    auto apply = [this](const nlmsghdr* h, std::size_t length) { Apply(h, length); };
    synced_ = NetlinkDump(RTM_GETLINK, AF_UNSPEC, apply) && NetlinkDump(RTM_GETROUTE, AF_INET, apply);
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
    // Kept between ticks: most ticks find nothing to read.
    std::vector<char>& buffer = buffer_;
    if (buffer.empty()) buffer.resize(kBufferSize);
    while (true) {
        const ssize_t n = recv(monitor_, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            ForEachMessage(buffer.data(), static_cast<std::size_t>(n),
                           [this](const nlmsghdr* h, std::size_t length) { Apply(h, length); });
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: changes were lost while nobody read; read the state anew.
        if (n < 0 && errno == ENOBUFS) {
            Resync();
            continue;
        }
        return;  // EAGAIN: nothing more is pending
    }
}

bool DefaultRouteWatch::HasDefaultRouteUp(bool* renewed) {
    if (renewed != nullptr) *renewed = false;
    if (monitor_ < 0 && !Open()) return false;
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
