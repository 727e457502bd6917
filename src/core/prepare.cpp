#include "core/failure_texts.h"
#include "core/model.h"
#include "core/row_id.h"
#include "formats/config_check.h"
#include "records/errors.h"
#include "service/service_endpoints.h"
#include "text/localized.h"
#include "tunnel/resolution.h"
#include "tunnel/routes.h"
#include "tunnel/shaping.h"

#include <QPointer>

namespace {

QString lapsedMessage(const SubscriptionEntry &entry, const QDateTime &now, const QString &language)
{
    const QString reason = stateText(entry, now, language).value_or(localized("недоступна")).toLower();
    return localized("Подписка «%@»: %@.", ServiceEndpoints::displayTitle(entry), reason);
}

// The domains of the split-tunnel list, in order and with repeats.
QStringList splitDomains(const TunnelOptions &options)
{
    QStringList names;
    if (options.split == SplitMode::off) return names;
    for (const QString &entry : options.routes)
        if (const auto name = Tuning::domainName(entry)) names << *name;
    return names;
}

} // namespace

QCoro::Task<PreparedTunnel> Model::prepare(QString id)
{
    const QPointer self(this);
    const Saved snapshot = saved();
    QString config;
    PreparedTunnel prepared;
    prepared.secret.profileID = id;

    const auto own = std::find_if(snapshot.direct.cbegin(), snapshot.direct.cend(),
        [&](const Direct &profile) { return RowID::local(profile.id).text() == id; });
    if (own != snapshot.direct.cend()) {
        if (const auto screened = ConfigCheck::check(own->config, false); !screened)
            throw ClientError(screeningText(screened.error(), languageChoice_.current()));
        config = own->config;
        prepared.name = own->name;
    } else {
        const auto found = findNode(id);
        if (!found) throw ClientError(localized("Сервер больше недоступен. Выберите другой."));
        const auto &[entry, node] = *found;
        if (!entry.active(clock().now()))
            throw ClientError(lapsedMessage(entry, clock().now(), languageChoice_.current()));

        const auto fetched = co_await connectNode(entry, node);
        if (!self) throw Cancelled();
        if (fetched) {
            config = fetched->config;
            prepared.wait = fetched->wait;
        } else if (node.config) {
            config = *node.config;
        } else {
            // clang-format off
            throw ClientError(localized("Нет связи с сервисом подписки. Первое подключение к серверу возможно только при доступном сервисе."));
            // clang-format on
        }
        const auto keyed = ConfigCheck::insertingKey(config, entry.key);
        if (!keyed) throw ClientError(localized("Сервис прислал некорректный конфиг сервера."));
        config = *keyed;
        prepared.name = node.name;
        prepared.secret.expires = entry.profile->subscription.expires_at;
    }

    // Own profiles stored before the parameters were checked, and every
    // configuration a service hands out, meet the check here first.
    if (const auto params = ConfigCheck::amneziaParams(config); !params)
        throw ClientError(amneziaParameterText(params.error(), languageChoice_.current()));

    // The options may have changed while the service was asked.
    const TunnelOptions options = saved().options;
    const QStringList names = splitDomains(options);
    // A named value: g++ 12 destroys a conditional temporary inside co_await twice.
    Tuning::Sources sources;
    if (timing_.resolution) sources = *timing_.resolution;
    const Tuning::ResolvedAddresses resolved = co_await Tuning::resolve(names, std::move(sources));
    if (!self) throw Cancelled();

    const auto shaped = Tuning::shape(config, options, resolved);
    if (!shaped) throw ClientError(tuningFailureText(shaped.error(), languageChoice_.current()));

    QStringList unresolved;
    for (const QString &name : names)
        if (resolved.value(name).isEmpty()) unresolved << name;
    setMessage(unresolved.isEmpty() ? QString()
                                    : localized("Не удалось определить адреса: %@", unresolved.join(u", ")));

    prepared.secret.config = shaped->config;
    prepared.secret.exclude = shaped->excluded;
    prepared.followed = names;
    prepared.followedKeptOut = options.split == SplitMode::except;
    for (const QString &name : names)
        for (const QString &address : resolved.value(name))
            prepared.followedRoutes << address + QStringLiteral("/32");
    co_return prepared;
}
