/*
 * Decides whether a decoded profile keeps to the ranges and shapes the rest of the program relies
 * on. The subscription figures and the server count are tested first, then each server in turn,
 * and the first failure refuses the whole profile.
 */
#include "service/profile_check.h"

#include "formats/config_check.h"
#include "service/service_reply.h"
#include "text/grapheme.h"

#include <QSet>

namespace {

bool notNegative(const std::optional<qint64> &value)
{
    // An absent value passes, since these figures are optional.
    return !value || *value >= 0;
}

bool infoPasses(const SubscriptionInfo &info)
{
    if (info.expires_at < 0 || info.expires_at > ProfileCheck::lastExpiry) return false;
    if (!notNegative(info.device_limit) || !notNegative(info.devices_used) || !notNegative(info.traffic_used)
        || !notNegative(info.traffic_limit))
        return false;
    if (info.update_interval
        && (*info.update_interval < 1 || *info.update_interval > ProfileCheck::longestUpdateInterval))
        return false;
    return true;
}

bool idPasses(const QString &id)
{
    if (id.isEmpty() || id.size() > ProfileCheck::longestServerId) return false;
    // Compares with ASCII digits, so digits of other scripts fail. The id stays text: "7" and "07"
    // are two different ids.
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool namePasses(const QString &name)
{
    if (name.trimmed().isEmpty()) return false;
    // A text never has more characters than code units, so short names need no counting.
    return name.size() <= ProfileCheck::longestServerName
        || characterCount(name) <= ProfileCheck::longestServerName;
}

} // namespace

bool ProfileCheck::passes(const RemoteProfile &profile)
{
    if (!infoPasses(profile.subscription)) return false;
    if (profile.servers.size() > ServiceReply::maxServers) return false;
    QSet<QString> ids;
    ids.reserve(profile.servers.size());
    for (const NodeInfo &node : profile.servers) {
        if (!idPasses(node.id) || !namePasses(node.name)) return false;
        if (node.config && !ConfigCheck::check(*node.config, true)) return false;
        // Ids must be unique within a profile, so a repeated one refuses it all.
        if (ids.contains(node.id)) return false;
        ids.insert(node.id);
    }
    return true;
}
