/* The floor of a connected program's second: the least a C program can do to ask what the
 * one-second tick of tessarind and of the window program asks of the system. Once a second it
 * reads the route and link notifications that came in (the connected-state check: is a default
 * route on an interface that is up), and while connected sends one RTM_GETLINK for that
 * interface and picks the 64-bit byte counters from the answer; a line with the totals and the
 * rates goes to its standard output when they changed. The table is dumped once at the start;
 * nothing else is read, nothing is pinged or uploaded. Runs until SIGTERM.
 *
 *   poll_loop
 */
#include <errno.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static char buffer[64 * 1024];
static int defaultOif;  /* the default route's interface, 0 when there is none */
static int oifUp;       /* whether that interface is up */
static volatile sig_atomic_t stop;

static void OnTerm(int signal) { (void)signal; stop = 1; }

static void Apply(const struct nlmsghdr* h) {
    if (h->nlmsg_type == RTM_NEWROUTE || h->nlmsg_type == RTM_DELROUTE) {
        const struct rtmsg* r = NLMSG_DATA(h);
        if (r->rtm_family != AF_INET || r->rtm_dst_len != 0 || r->rtm_table != RT_TABLE_MAIN) return;
        int oif = 0;
        int length = (int)RTM_PAYLOAD(h);
        for (const struct rtattr* a = RTM_RTA(r); RTA_OK(a, length); a = RTA_NEXT(a, length))
            if (a->rta_type == RTA_OIF) memcpy(&oif, RTA_DATA(a), sizeof oif);
        if (h->nlmsg_type == RTM_NEWROUTE) {
            defaultOif = oif;
            oifUp = 1;  /* a route is added only on an interface that is up */
        } else if (oif == defaultOif) {
            defaultOif = 0;
        }
    } else if (h->nlmsg_type == RTM_NEWLINK || h->nlmsg_type == RTM_DELLINK) {
        const struct ifinfomsg* link = NLMSG_DATA(h);
        if (link->ifi_index == defaultOif)
            oifUp = h->nlmsg_type == RTM_NEWLINK && (link->ifi_flags & IFF_UP) != 0;
    }
}

/* Reads what is there (or, for a dump, up to its end) and applies each message. */
static void Read(int fd, int flags) {
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, flags);
        if (n <= 0) return;
        unsigned int left = (unsigned int)n;
        for (const struct nlmsghdr* h = (const struct nlmsghdr*)buffer; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return;
            Apply(h);
        }
    }
}

/* The IPv4 routes, once, for the default route there is at the start. */
static int DumpRoutes(int fd) {
    struct {
        struct nlmsghdr header;
        struct rtmsg body;
    } request = {{sizeof request, RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP, 0, 0}, {.rtm_family = AF_INET}};
    if (send(fd, &request, sizeof request, 0) != (ssize_t)sizeof request) return -1;
    Read(fd, 0);
    return 0;
}

/* One RTM_GETLINK for the interface: its received and sent bytes. */
static int Counters(int fd, int index, unsigned long long* in, unsigned long long* out) {
    static unsigned int sequence;
    struct {
        struct nlmsghdr header;
        struct ifinfomsg body;
    } request = {{sizeof request, RTM_GETLINK, NLM_F_REQUEST, ++sequence, 0}, {.ifi_family = AF_UNSPEC, .ifi_index = index}};
    if (send(fd, &request, sizeof request, 0) != (ssize_t)sizeof request) return -1;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    const struct nlmsghdr* h = (const struct nlmsghdr*)buffer;
    if (n <= 0 || !NLMSG_OK(h, (unsigned int)n) || h->nlmsg_type != RTM_NEWLINK) return -1;
    const struct ifinfomsg* link = NLMSG_DATA(h);
    int length = (int)IFLA_PAYLOAD(h);
    for (const struct rtattr* a = IFLA_RTA(link); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFLA_STATS64 && RTA_PAYLOAD(a) >= sizeof(struct rtnl_link_stats64)) {
            struct rtnl_link_stats64 stats;
            memcpy(&stats, RTA_DATA(a), sizeof stats);
            *in = stats.rx_bytes;
            *out = stats.tx_bytes;
            return 0;
        }
    }
    return -1;
}

int main(void) {
    signal(SIGTERM, OnTerm);
    signal(SIGINT, OnTerm);
    const int query = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    const int notices = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    struct sockaddr_nl groups = {.nl_family = AF_NETLINK,
                                 .nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR};
    if (query < 0 || notices < 0 || bind(notices, (struct sockaddr*)&groups, sizeof groups) != 0 ||
        DumpRoutes(query) != 0) {
        perror("poll_loop: netlink");
        return 1;
    }
    unsigned long long lastIn = 0, lastOut = 0;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stop) {
        next.tv_sec += 1;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR)
            if (stop) return 0;
        Read(notices, MSG_DONTWAIT);
        unsigned long long in, out;
        if (defaultOif == 0 || !oifUp || Counters(query, defaultOif, &in, &out) != 0) continue;
        if (in != lastIn || out != lastOut) {
            printf("in: %llu out: %llu in/s: %llu out/s: %llu\n", in, out, in - lastIn, out - lastOut);
            fflush(stdout);
            lastIn = in;
            lastOut = out;
        }
    }
    return 0;
}
