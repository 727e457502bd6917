#include "tunneld/kill_switch.h"

#include "tunneld/tunnel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Taking the table away over netlink, in one batch of the service's own:
// starting nft for it costs some 5 to 50 ms, most of a stop. Deleting a table
// that is not there answers ENOENT, which is no failure. Nothing: netlink
// could not be used, and nft is asked instead.
std::optional<CommandResult> deleteOverNetlink()
{
    const QByteArray table = QByteArray(KillSwitch::tableName).split(' ').last(); // "inet pelno"
    // One socket for the service's life: closing a netfilter socket waits for
    // the kernel (20 to 35 ms under load), longer than the deletion itself.
    static const int fd = [] {
        const int opened = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
        const timeval patience { .tv_sec = 2, .tv_usec = 0 };
        if (opened >= 0) ::setsockopt(opened, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        return opened;
    }();
    if (fd < 0) return std::nullopt;
    // Answers to an earlier batch that came too late are told apart by their number.
    static quint32 sequence = 0;
    const quint32 first = sequence += 3;

    alignas(nlmsghdr) char batch[256] = {};
    size_t size = 0;
    const auto message = [&](quint16 type, quint16 flags, quint32 sequence, quint8 family, quint16 resource) {
        auto *header = reinterpret_cast<nlmsghdr *>(batch + size);
        header->nlmsg_len = NLMSG_LENGTH(sizeof(nfgenmsg));
        header->nlmsg_type = type;
        header->nlmsg_flags = NLM_F_REQUEST | flags;
        header->nlmsg_seq = sequence;
        auto *generic = reinterpret_cast<nfgenmsg *>(NLMSG_DATA(header));
        generic->nfgen_family = family;
        generic->version = NFNETLINK_V0;
        generic->res_id = htons(resource);
        return header;
    };
    message(NFNL_MSG_BATCH_BEGIN, 0, first, AF_UNSPEC, NFNL_SUBSYS_NFTABLES);
    size += NLMSG_ALIGN(reinterpret_cast<nlmsghdr *>(batch)->nlmsg_len);
    nlmsghdr *remove
        = message(NFNL_SUBSYS_NFTABLES << 8 | NFT_MSG_DELTABLE, NLM_F_ACK, first + 1, NFPROTO_INET, 0);
    auto *name = reinterpret_cast<nlattr *>(batch + size + remove->nlmsg_len);
    name->nla_type = NFTA_TABLE_NAME;
    name->nla_len = quint16(NLA_HDRLEN + table.size() + 1);
    std::memcpy(reinterpret_cast<char *>(name) + NLA_HDRLEN, table.constData(), size_t(table.size()));
    remove->nlmsg_len += NLA_ALIGN(name->nla_len);
    size += NLMSG_ALIGN(remove->nlmsg_len);
    message(NFNL_MSG_BATCH_END, 0, first + 2, AF_UNSPEC, NFNL_SUBSYS_NFTABLES);
    size += NLMSG_ALIGN(reinterpret_cast<nlmsghdr *>(batch + size)->nlmsg_len);

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    std::optional<CommandResult> result;
    if (::sendto(fd, batch, size, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) == ssize_t(size)) {
        alignas(nlmsghdr) char answer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
            if (got <= 0) break;
            int left = int(got);
            bool settled = false;
            for (auto *header = reinterpret_cast<nlmsghdr *>(answer); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                if (header->nlmsg_type != NLMSG_ERROR || header->nlmsg_seq != first + 1) continue;
                const int error = -reinterpret_cast<nlmsgerr *>(NLMSG_DATA(header))->error;
                CommandResult done;
                done.exitCode = error == 0 || error == ENOENT ? 0 : 1;
                if (done.exitCode != 0) done.errors = QByteArray("netlink: ") + std::strerror(error);
                result = done;
                settled = true;
            }
            if (settled) break;
        }
    }
    // Refused outright (no permission, no nf_tables): let nft say why.
    if (result && !result->ok()) return std::nullopt;
    return result;
}

// "table … ; delete table …" first: deleting a table that does not exist would fail the transaction.
QByteArray clearTable()
{
    const QByteArray table = KillSwitch::tableName;
    return "table " + table + "\ndelete table " + table + '\n';
}

// Not a braced list inside the coroutines: g++ 12 rejects those.
QStringList fromStandardInput()
{
    return { QStringLiteral("-f"), QStringLiteral("-") };
}

} // namespace

namespace KillSwitch {

QByteArray ruleset(const TunnelSettings &settings, bool localNetworks)
{
    const QByteArray name = settings.interfaceName.toLatin1();
    const QByteArray mark = QByteArray::number(settings.table);
    const QByteArray local4 = "{ 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 }";
    const QByteArray local6 = "{ fc00::/7, fe80::/10 }";
    // Neighbour discovery: without it no IPv6 neighbour, local or router, can be reached.
    const QByteArray discovery = "icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, "
                                 "nd-neighbor-advert } accept\n";
    QByteArray text = QByteArray("table ") + tableName + " {\n";
    text += "chain output {\ntype filter hook output priority filter; policy drop;\n";
    text += "oifname \"lo\" accept\noifname \"" + name + "\" accept\n";
    text += "meta mark " + mark + " meta l4proto udp ct mark set " + mark + " accept\n";
    text += "udp sport 68 udp dport 67 accept\nudp sport 546 udp dport 547 accept\n";
    if (localNetworks)
        text += "ip daddr " + local4 + " accept\nip6 daddr " + local6 + " accept\n" + discovery;
    text += "}\nchain input {\ntype filter hook input priority filter; policy drop;\n";
    text += "iifname \"lo\" accept\niifname \"" + name + "\" accept\n";
    text += "ct mark " + mark + " meta l4proto udp accept\n";
    text += "udp sport 67 udp dport 68 accept\nudp sport 547 udp dport 546 accept\n";
    if (localNetworks)
        text += "ip saddr " + local4 + " accept\nip6 saddr " + local6 + " accept\n" + discovery;
    text += "}\n}\n";
    return text;
}

QCoro::Task<CommandResult> install(const TunnelSettings &settings, bool localNetworks, bool replace)
{
    const QByteArray script = (replace ? clearTable() : QByteArray()) + ruleset(settings, localNetworks);
    co_return co_await runCommand(settings.nft, fromStandardInput(), script);
}

QCoro::Task<CommandResult> remove(const TunnelSettings &settings)
{
    // Only the system's own nftables is driven directly; a stand-in program
    // (as tests name) is run as it is, and never the firewall behind it.
    if (settings.nft == TunnelSettings().nft) {
        if (auto removed = deleteOverNetlink()) co_return *removed;
    }
    co_return co_await runCommand(settings.nft, fromStandardInput(), clearTable());
}

} // namespace KillSwitch
