#include "core/device_details.h"
#include "core/failure_texts.h"
#include "core/model.h"
#include "core/row_id.h"
#include "formats/config_check.h"
#include "formats/subscription_link.h"
#include "records/errors.h"
#include "service/device_key.h"
#include "service/service_endpoints.h"
#include "service/service_reply.h"
#include "text/localized.h"

#include <QPointer>
#include <QUuid>

namespace {

std::optional<SubscriptionEntry> entryIn(const Saved &saved, const QUuid &id)
{
    for (const SubscriptionEntry &entry : saved.subscriptions)
        if (entry.id == id) return entry;
    return std::nullopt;
}

// Removes the entry with this id, if it is still there.
Model::Change without(const QUuid &id)
{
    return [id](Saved saved) -> std::optional<Saved> {
        const auto removed
            = saved.subscriptions.removeIf([&](const SubscriptionEntry &entry) { return entry.id == id; });
        if (!removed) return std::nullopt;
        return saved;
    };
}

// Changes the entry with this id, if it is still there.
Model::Change changing(const QUuid &id, std::function<void(SubscriptionEntry &)> change)
{
    return [id, change = std::move(change)](Saved saved) -> std::optional<Saved> {
        for (SubscriptionEntry &entry : saved.subscriptions) {
            if (entry.id != id) continue;
            change(entry);
            return saved;
        }
        return std::nullopt;
    };
}

QString revokedMessage(const QString &title)
{
    return localized(
        "Это устройство отключено от подписки «%@». Чтобы вернуть доступ, добавьте ссылку заново.", title);
}

// Cached configurations stay for servers the new profile sends without one.
void carryConfigs(RemoteProfile &fresh, const std::optional<RemoteProfile> &old)
{
    if (!old) return;
    for (NodeInfo &node : fresh.servers) {
        if (node.config) continue;
        for (const NodeInfo &before : old->servers) {
            if (before.id == node.id) {
                node.config = before.config;
                break;
            }
        }
    }
}

std::optional<Saved> withoutPendingKey(Saved record)
{
    if (!record.pendingKey) return std::nullopt;
    record.pendingKey = std::nullopt;
    return record;
}

// Commits; a failure is thrown, and so is Cancelled once the store is gone.
QCoro::Task<> commitOrThrow(QPointer<Model> model, Model::Change change)
{
    const auto committed = co_await model->commit(std::move(change));
    if (!model) throw Cancelled();
    if (!committed) throw committed.error();
}

} // namespace

QCoro::Task<ServiceTransport::Response> Model::request(
    QUrl url, QString token, std::optional<QMap<QString, QString>> body)
{
    // The session stays while its reply is out, even when the store goes.
    const std::shared_ptr<QNetworkAccessManager> session = session_;
    co_return co_await ServiceTransport::send(*session, std::move(url), std::move(token), std::move(body),
        languageChoice_.current(), timing_.request);
}

std::optional<SubscriptionEntry> Model::subscription(const QUuid &id) const
{
    return entryIn(saved(), id);
}

QCoro::Task<Model::DeviceIdentity> Model::prepareIdentity()
{
    const Change completed = [](Saved record) -> std::optional<Saved> {
        if (record.pendingKey && record.hwid) return std::nullopt;
        if (!record.pendingKey) record.pendingKey = DeviceKey::generate();
        if (!record.hwid) record.hwid = uuidText(QUuid::createUuid());
        return record;
    };
    co_await commitOrThrow(QPointer(this), completed); // throws once the store is gone
    const Saved &now = saved();
    if (!now.pendingKey || !now.hwid) throw ClientError(localized("Ключ устройства недоступен."));
    const auto publicKey = DeviceKey::publicKey(*now.pendingKey);
    if (!publicKey) throw ClientError(DeviceKey::failureText(publicKey.error()));
    const SystemInfo &system = SystemInfo::current();
    DeviceIdentity identity;
    identity.key = *now.pendingKey;
    identity.details = DeviceDetails::body(
        QString::fromLatin1(publicKey->toBase64()), *now.hwid, DeviceDetails::model(system), system);
    co_return identity;
}

QCoro::Task<> Model::addSubscription(QString text)
{
    const auto link = SubscriptionLink::parse(text);
    if (!link) throw ClientError(linkFailureText(link.error(), languageChoice_.current()));
    const QString fingerprint = ServiceEndpoints::linkFingerprint(link->path);
    const auto alreadyAdded = [&](auto matches) {
        return std::any_of(saved().subscriptions.cbegin(), saved().subscriptions.cend(),
            [&](const SubscriptionEntry &entry) { return entry.origin == link->origin && matches(entry); });
    };
    if (alreadyAdded([&](const SubscriptionEntry &entry) { return entry.link == fingerprint; }))
        throw ClientError(localized("Эта подписка уже добавлена."));

    const QPointer self(this);
    const DeviceIdentity identity = co_await prepareIdentity();
    const auto response
        = co_await request(ServiceEndpoints::registration(link->url), QString(), identity.details);
    if (!self) throw Cancelled();

    const auto members = ServiceReply::strings(response.body);
    const QString tokenKey = QStringLiteral("device_token");
    const std::optional<QString> token
        = members && members->contains(tokenKey) ? std::optional(members->value(tokenKey)) : std::nullopt;
    if (response.status != 200 || !token) {
        const auto code = ServiceReply::errorCode(response.body);
        if (code == QLatin1String("key_unavailable")) {
            // The next attempt must not offer the refused key again.
            const Change forget = withoutPendingKey;
            co_await commitOrThrow(self, forget);
        }
        throw ClientError(ServiceReply::message(code, response.status));
    }
    if (alreadyAdded([&](const SubscriptionEntry &entry) { return entry.token == *token; }))
        throw ClientError(localized("Эта подписка уже добавлена."));

    SubscriptionEntry entry;
    entry.id = QUuid::createUuid();
    entry.origin = link->origin;
    entry.token = *token;
    entry.key = identity.key;
    entry.link = fingerprint;
    const Change bound = [entry](Saved record) -> std::optional<Saved> {
        record.subscriptions.append(entry);
        record.pendingKey.reset();
        return record;
    };
    co_await commitOrThrow(self, bound);
    setMessage(QString());

    co_await refreshSubscription(entry);
    if (!self) throw Cancelled();
    co_await probeOlderBindings(entry, saved().subscriptions);
    if (!self) throw Cancelled();

    const auto current = subscription(entry.id);
    if (!current || !current->profile || current->profile->servers.isEmpty()) co_return;
    // The add ends once its first server is the stored selection.
    const QString first = RowID::ofNode(entry.id, current->profile->servers.first().id).text();
    const Change selection = [first, held = held_](Saved record) -> std::optional<Saved> {
        if (held && record.selected) return std::nullopt;
        record.selected = first;
        return record;
    };
    const auto selected = co_await commit(selection);
    if (self && !selected) setMessage(selected.error().message);
}

QCoro::Task<> Model::probeOlderBindings(SubscriptionEntry added, QList<SubscriptionEntry> older)
{
    const QPointer self(this);
    for (const SubscriptionEntry &entry : older) {
        if (entry.id == added.id || entry.origin != added.origin) continue;
        ServiceTransport::Response response;
        try {
            response = co_await request(ServiceEndpoints::profile(entry.origin), entry.token, std::nullopt);
        } catch (...) {
            if (!self) co_return;
            continue;
        }
        if (!self) co_return;
        if (!std::holds_alternative<ServiceReply::Revoked>(
                ServiceReply::verdict(response.status, response.body)))
            continue;
        const Change removal = without(entry.id);
        co_await commit(removal); // a failure is ignored
        if (!self) co_return;
    }
}

QCoro::Task<std::optional<QString>> Model::refreshSubscription(SubscriptionEntry given)
{
    const QUuid id = given.id;
    const auto entry = subscription(id);
    if (!entry) co_return std::nullopt;
    const auto failed = [title = ServiceEndpoints::displayTitle(*entry)](const QString &why) {
        return std::optional(localized("Не удалось обновить подписку «%@»: %@", title, why));
    };

    const QPointer self(this);
    ServiceTransport::Response response;
    try {
        response = co_await request(ServiceEndpoints::profile(entry->origin), entry->token, std::nullopt);
    } catch (const ClientError &error) {
        if (!self) co_return std::nullopt;
        setMessage(error.message);
        co_return failed(error.message);
    } catch (...) {
        // Offline: everything stays as it was, and the interface is not bothered.
        const QString why = errorText(std::current_exception());
        if (why.isEmpty()) co_return std::nullopt; // cancelled on purpose
        co_return failed(why);
    }

    if (!self) co_return std::nullopt;
    const auto stored = subscription(id); // it may have been removed meanwhile
    if (!stored) co_return std::nullopt;
    const QString title = ServiceEndpoints::displayTitle(*stored);
    std::optional<QString> problem;
    const auto show = [&](const QString &text) {
        setMessage(text);
        problem = text;
    };
    const auto showFailure = [&](const std::expected<void, ClientError> &committed) {
        if (!committed) show(committed.error().message);
        return committed.has_value();
    };

    if (response.status == 401 || response.status == 403) {
        const auto verdict = ServiceReply::verdict(response.status, response.body);
        if (std::holds_alternative<ServiceReply::Revoked>(verdict)) {
            const Change removal = without(id);
            const auto removed = co_await commit(removal);
            if (self && showFailure(removed)) show(revokedMessage(title));
        } else if (const auto *lapse = std::get_if<ServiceReply::Lapse>(&verdict)) {
            const QDateTime now = clock().now();
            const QString code = lapse->code;
            const Change lapsed = changing(id, [now, code](SubscriptionEntry &e) {
                e.lapsed = true;
                e.lapseCode = code;
                e.refreshedAt = now;
            });
            const auto marked = co_await commit(lapsed);
            if (self) showFailure(marked);
        }
        co_return problem;
    }
    if (response.status != 200) {
        show(localized("Не удалось обновить подписку «%@» (HTTP %lld).", title, qint64(response.status)));
        co_return problem;
    }
    auto profile = ServiceReply::profile(response.body);
    if (!profile) {
        show(localized("Сервис прислал некорректный профиль подписки «%@».", title));
        co_return problem;
    }
    carryConfigs(*profile, stored->profile);
    const QDateTime now = clock().now();
    const RemoteProfile fresh = std::move(*profile);
    const Change refreshed = changing(id, [now, fresh](SubscriptionEntry &e) {
        e.profile = fresh;
        e.refreshedAt = now;
        e.lapsed = false;
        e.lapseCode.reset();
    });
    const auto taken = co_await commit(refreshed);
    if (self) showFailure(taken);
    co_return problem;
}

QCoro::Task<> Model::refreshNow(SubscriptionEntry entry)
{
    const QPointer self(this);
    co_await reloadIfNeeded();
    if (!self || busy()) co_return;
    setBusy(true);
    co_await refreshSubscription(std::move(entry));
    if (self) setBusy(false);
}

std::optional<std::pair<SubscriptionEntry, NodeInfo>> Model::findNode(const QString &rowId) const
{
    const auto row = RowID::parse(rowId);
    if (!row || row->isLocal()) return std::nullopt;
    for (const SubscriptionEntry &entry : saved().subscriptions) {
        if (entry.id != row->id || !entry.profile) continue;
        for (const NodeInfo &node : entry.profile->servers)
            if (node.id == *row->node) return std::pair(entry, node);
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<Model::NodeConfig>> Model::connectNode(SubscriptionEntry entry, NodeInfo node)
{
    const QPointer self(this);
    ServiceTransport::Response response;
    try {
        response = co_await request(
            ServiceEndpoints::connection(entry.origin, node.id), entry.token, QMap<QString, QString>());
    } catch (const ClientError &) {
        throw;
    } catch (const Cancelled &) {
        throw;
    } catch (...) {
        co_return std::nullopt; // unreachable: the cached configuration may serve
    }
    if (!self) throw Cancelled();

    // Below, the answer counts, not its storing: a failed commit is ignored.

    switch (response.status) {
    case 200: {
        const auto reply = ServiceReply::connection(response.body);
        if (!reply) throw ClientError(localized("Сервис прислал некорректный ответ."));
        if (!ConfigCheck::check(reply->config, true))
            throw ClientError(localized("Сервис прислал некорректный конфиг сервера."));
        const auto current = subscription(entry.id);
        if (current && current->profile) {
            const auto &servers = current->profile->servers;
            const auto cached = std::find_if(
                servers.cbegin(), servers.cend(), [&](const NodeInfo &n) { return n.id == node.id; });
            if (cached != servers.cend() && cached->config != reply->config) {
                const QString nodeID = node.id;
                const QString config = reply->config;
                const Change renewed = changing(entry.id, [nodeID, config](SubscriptionEntry &e) {
                    if (!e.profile) return;
                    for (NodeInfo &n : e.profile->servers)
                        if (n.id == nodeID) n.config = config;
                });
                co_await commit(renewed);
                if (!self) throw Cancelled();
            }
        }
        co_return NodeConfig { reply->config, reply->wait };
    }
    case 401:
    case 403: {
        const auto verdict = ServiceReply::verdict(response.status, response.body);
        if (std::holds_alternative<ServiceReply::Revoked>(verdict)) {
            const Change removal = without(entry.id);
            co_await commit(removal);
            if (!self) throw Cancelled();
            throw ClientError(revokedMessage(ServiceEndpoints::displayTitle(entry)));
        }
        const QString code = std::get<ServiceReply::Lapse>(verdict).code;
        const Change lapsed = changing(entry.id, [code](SubscriptionEntry &e) {
            e.lapsed = true;
            e.lapseCode = code;
        });
        co_await commit(lapsed);
        if (!self) throw Cancelled();
        throw ClientError(ServiceReply::message(code, response.status));
    }
    case 404:
        throw ClientError(
            localized("Сервер «%@» больше недоступен в подписке. Обновите список серверов.", node.name));
    case 503:
        throw ClientError(localized("На сервере «%@» нет свободных мест. Выберите другой.", node.name));
    default:
        co_return std::nullopt;
    }
}

void Model::removeSubscription(const QUuid &id)
{
    commitShowingFailure(without(id));
}
