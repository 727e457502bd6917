#include "platform/linux/tunneld_vpn_preferences.h"

#include "platform/linux/tunneld_vpn_manager.h"
#include "platform/linux/tunneld_vpn_replies.h"
#include "protocol/tunnel_protocol.h"
#include "text/localized.h"

#include <QJsonArray>

namespace TunneldVpn {

namespace {

class Preferences final : public VpnPreferences {
public:
    explicit Preferences(std::shared_ptr<Session> session)
        : session(std::move(session))
    {
    }

    QCoro::Task<QList<std::shared_ptr<TunnelManager>>> loadAll() override
    {
        const auto keep = session;
        const QJsonObject reply = okReply(co_await keep->call(Op::list, {}, keep->settings.callTimeout));
        QList<std::shared_ptr<TunnelManager>> all;
        for (const QJsonValue entry : reply.value(Member::configurations).toArray()) {
            auto manager = std::make_shared<Manager>(keep);
            manager->assign(entry.toObject());
            all.append(manager);
        }
        co_await keep->refreshStatus();
        co_return all;
    }

    std::shared_ptr<TunnelManager> create() override { return std::make_shared<Manager>(session); }

    QCoro::Task<> save(std::shared_ptr<TunnelManager> manager) override
    {
        const auto keep = session;
        const auto own = ownManager(manager);
        // (Built member by member: g++ 12 mishandles braced temporaries in coroutines.)
        QJsonObject arguments;
        arguments.insert(Member::configuration, own->toJson());
        const QJsonObject reply
            = okReply(co_await keep->call(Op::save, arguments, keep->settings.callTimeout));
        const bool fresh = own->identifier.isEmpty();
        const QJsonObject stored = reply.value(Member::configuration).toObject();
        own->bind(stored.value(Member::identifier).toString());
        // The reply is the stored entry: when it is what was sent, a load
        // straight after the save has nothing to ask for.
        own->justSaved = stored == own->toJson() ? std::optional(stored) : std::nullopt;
        if (fresh) co_await keep->refreshStatus();
    }

    QCoro::Task<> load(std::shared_ptr<TunnelManager> manager) override
    {
        const auto keep = session;
        const auto own = ownManager(manager);
        const auto saved = std::exchange(own->justSaved, std::nullopt);
        if (saved && *saved == own->toJson()) co_return;
        const QJsonObject reply = okReply(co_await keep->call(Op::list, {}, keep->settings.callTimeout));
        for (const QJsonValue entry : reply.value(Member::configurations).toArray()) {
            const QJsonObject object = entry.toObject();
            if (!own->identifier.isEmpty()
                && object.value(Member::identifier).toString() == own->identifier) {
                own->assign(object);
                co_return;
            }
        }
        throw SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::notFound,
            localized("Конфигурация VPN не найдена."));
    }

private:
    const std::shared_ptr<Session> session;
};

} // namespace

std::unique_ptr<VpnPreferences> preferencesOver(std::shared_ptr<Session> session)
{
    return std::make_unique<Preferences>(std::move(session));
}

} // namespace TunneldVpn
