#include "tunneld/network_watch.h"

#include <QSocketNotifier>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

NetworkWatch::NetworkWatch() = default;

NetworkWatch::~NetworkWatch()
{
    notifier.reset();
    if (fd >= 0) close(fd);
}

bool NetworkWatch::start()
{
    fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return false;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
        return false;
    }
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) ownPort = address.nl_pid;
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &NetworkWatch::read);
    // The links as they are now, taken in quietly: without them a link that goes
    // down before it was ever seen up would look like no change. (Its routes go
    // with it without a notice of their own.)
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = dumpSequence;
    request.body.rtgen_family = AF_UNSPEC;
    [[maybe_unused]] const auto sent = send(fd, &request, sizeof request, 0);
    return true;
}

void NetworkWatch::read()
{
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const ssize_t length = recv(fd, buffer, sizeof buffer, 0);
        if (length <= 0) return; // drained (or overrun: the next message will tell again)
        int left = int(length);
        for (auto *message = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            const auto type = message->nlmsg_type;
            // Notices of changes carry the port of whoever made them, never this one.
            const bool dumped = message->nlmsg_seq == dumpSequence && message->nlmsg_pid == ownPort;
            if (type == RTM_NEWLINK && dumped) {
                const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(message));
                running[info->ifi_index] = (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_LOWER_UP);
            } else if (type == RTM_NEWLINK || type == RTM_DELLINK) {
                const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(message));
                QString name;
                int attributesLength = int(IFLA_PAYLOAD(message));
                for (auto *attribute = IFLA_RTA(info); RTA_OK(attribute, attributesLength);
                     attribute = RTA_NEXT(attribute, attributesLength))
                    if (attribute->rta_type == IFLA_IFNAME)
                        name = QString::fromUtf8(static_cast<const char *>(RTA_DATA(attribute)));
                const bool gone = type == RTM_DELLINK;
                const bool isRunning
                    = !gone && (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_LOWER_UP);
                // Many notices repeat a state; only a change is told (a new link that is down is none).
                const auto known = running.find(info->ifi_index);
                const std::optional<bool> before
                    = known == running.end() ? std::nullopt : std::optional(known->second);
                if (gone)
                    running.erase(info->ifi_index);
                else
                    running[info->ifi_index] = isRunning;
                if (gone || before.value_or(false) != isRunning) emit linkChanged(name, isRunning, gone);
            } else if (type == RTM_NEWROUTE || type == RTM_DELROUTE) {
                const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(message));
                if (route->rtm_dst_len == 0 && route->rtm_table == RT_TABLE_MAIN) emit defaultRouteChanged();
            }
        }
    }
}
