#include "async/detach.h"
#include "async/one_shot.h"
#include "platform/linux/tunnel_client.h"
#include "platform/linux/vpn_platform.h"
#include "platform/tunnel_connection.h"
#include "protocol/tunnel_protocol.h"
#include "text/localized.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <cstring>
#include <grp.h>
#include <map>
#include <qcoro/qcorosignal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace TunnelProtocol;

// The group whose members may use the socket, when this account may not:
// the service lets in root and one group only.
std::optional<QString> deniedGroup(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    if (access(path.constData(), W_OK) == 0 || errno != EACCES) return std::nullopt;
    struct stat info { };
    if (stat(path.constData(), &info) == 0)
        if (const struct group *entry = getgrgid(info.st_gid); entry && info.st_gid != 0)
            return QString::fromLocal8Bit(entry->gr_name);
    return QStringLiteral("pelno");
}

SystemError unreachableError(const QString &socketPath)
{
    if (const auto group = deniedGroup(socketPath)) {
        // clang-format off
        const QString text = localized("Нет доступа к службе туннеля pelno-tunneld: попросите администратора добавить вас в группу %@.", *group);
        // clang-format on
        return SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::notPermitted, text);
    }
    // No socket: not installed or not started; the user is told how to start it.
    if (!QFileInfo::exists(socketPath))
        return SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::unreachable,
            // clang-format off
            localized("Служба туннеля pelno-tunneld не установлена или не запущена. Запустите её командой «sudo systemctl enable --now pelno-tunneld»."));
    // clang-format on
    return SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::unreachable,
        localized("Служба туннеля pelno-tunneld недоступна."));
}

SystemError noReplyError()
{
    return SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::noReply,
        localized("Служба туннеля pelno-tunneld не ответила."));
}

// An error object of the service, or a stand-in when the reply holds none.
SystemError serviceError(const QJsonObject &reply)
{
    const QJsonObject error = reply.value(Member::error).toObject();
    if (error.isEmpty()) return noReplyError();
    return SystemError(error.value(Member::domain).toString(), error.value(Member::code).toInteger(),
        error.value(Member::description).toString());
}

// The reply when it says ok; throws otherwise.
QJsonObject okReply(const std::optional<QJsonObject> &reply)
{
    if (!reply) throw noReplyError();
    if (!reply->value(Member::ok).toBool()) throw serviceError(*reply);
    return *reply;
}

class Connection;

// The one connection to the service that all objects share. Opened when first
// needed and again after the service went away; every call on a connection
// that closes ends at once with no reply.
class Session final : public QObject, public std::enable_shared_from_this<Session> {
    Q_OBJECT
public:
    explicit Session(VpnPlatform::Settings settings)
        : settings(std::move(settings))
    {
    }

    const VpnPlatform::Settings settings;

    // The open client, or null when the service cannot be reached.
    QCoro::Task<std::shared_ptr<TunnelClient>> client();
    QCoro::Task<std::optional<QJsonObject>> call(
        QString op, QJsonObject arguments, std::chrono::milliseconds timeout);
    // Asks for the tunnel's status and hands it to every connection.
    QCoro::Task<> refreshStatus();

    std::shared_ptr<Connection> connectionFor(const QString &identifier);
    void applyStatus(const QJsonObject &status);
    void networksChanged();

signals:
    void openFinished();

private:
    void onClosed(TunnelClient *closing);

    std::shared_ptr<TunnelClient> current;
    bool opening = false;
    std::map<QString, std::weak_ptr<Connection>> connections;
};

class Connection final : public TunnelConnection {
    Q_OBJECT
public:
    Connection(std::shared_ptr<Session> session, QString identifier)
        : session(std::move(session))
        , identifier(std::move(identifier))
    {
    }

    TunnelStatus status() const override { return value; }
    std::optional<QDateTime> connectedDate() const override { return since; }
    bool holdsKillSwitch() const override { return held; }
    QCoro::Task<> start(QVariantMap options) override;
    void stop(StopReason reason) override;
    QCoro::Task<std::optional<SystemError>> lastDisconnectError() override;
    bool isProviderSession() const override { return true; }
    std::optional<SystemError> sendProviderMessage(const QByteArray &message, ReplyHandler handler) override;

    void apply(TunnelStatus status, std::optional<QDateTime> date, bool holding = false)
    {
        since = status == TunnelStatus::Connected ? date : std::nullopt;
        if (value == status && held == holding) return;
        value = status;
        held = holding;
        emit statusChanged();
    }

    const std::shared_ptr<Session> session;
    const QString identifier;

private:
    TunnelStatus value = TunnelStatus::Disconnected;
    std::optional<QDateTime> since;
    bool held = false;
};

QCoro::Task<std::shared_ptr<TunnelClient>> Session::client()
{
    const auto self = shared_from_this();
    while (opening)
        co_await qCoro(this, &Session::openFinished);
    if (current && current->isOpen()) {
        // Through a local: g++ 12 moves a member named by co_return, which left
        // `current` empty, closed the connection with its last user and lost
        // the events pushed meanwhile.
        std::shared_ptr<TunnelClient> open = current;
        co_return open;
    }

    // Without its socket, or without the right to use it, there is no service to wait for.
    if (!QFileInfo::exists(settings.socketPath) || deniedGroup(settings.socketPath))
        co_return std::shared_ptr<TunnelClient>();
    opening = true;
    // Deleted from the event loop: the client may be closing inside its own signal.
    std::shared_ptr<TunnelClient> fresh(
        new TunnelClient, [](TunnelClient *client) { client->deleteLater(); });
    const bool opened = co_await fresh->open(settings.socketPath, settings.connectTimeout);
    opening = false;
    if (opened) {
        current = fresh;
        TunnelClient *raw = fresh.get();
        QObject::connect(raw, &TunnelClient::statusEvent, this, &Session::applyStatus);
        QObject::connect(raw, &TunnelClient::networkEvent, this, &Session::networksChanged);
        QObject::connect(raw, &TunnelClient::closed, this, [this, raw] { onClosed(raw); });
    }
    emit openFinished();
    if (!opened) co_return std::shared_ptr<TunnelClient>();
    // Events sent while nobody listened are lost; the status is asked for again.
    auto reply = co_await fresh->call(Op::status, {}, settings.callTimeout);
    if (reply && reply->value(Member::ok).toBool()) applyStatus(*reply);
    if (!fresh->isOpen()) co_return std::shared_ptr<TunnelClient>();
    co_return fresh;
}

QCoro::Task<std::optional<QJsonObject>> Session::call(
    QString op, QJsonObject arguments, std::chrono::milliseconds timeout)
{
    const auto self = shared_from_this();
    const auto client = co_await this->client();
    if (!client) throw unreachableError(settings.socketPath);
    co_return co_await client->call(op, arguments, timeout);
}

QCoro::Task<> Session::refreshStatus()
{
    const auto self = shared_from_this();
    try {
        const auto reply = co_await call(Op::status, {}, settings.callTimeout);
        if (reply && reply->value(Member::ok).toBool()) applyStatus(*reply);
    } catch (const SystemError &) {
        // Nothing to learn; the entries stay as they were.
    }
}

void Session::onClosed(TunnelClient *closing)
{
    if (current.get() != closing) return;
    current.reset();
    // Whatever ran there is out of reach now.
    for (const auto &[identifier, weak] : connections)
        if (const auto connection = weak.lock()) connection->apply(TunnelStatus::Disconnected, std::nullopt);
}

std::shared_ptr<Connection> Session::connectionFor(const QString &identifier)
{
    if (identifier.isEmpty()) return nullptr;
    for (auto it = connections.begin(); it != connections.end();)
        it = it->second.expired() ? connections.erase(it) : std::next(it);
    if (const auto existing = connections[identifier].lock()) return existing;
    auto made = std::make_shared<Connection>(shared_from_this(), identifier);
    connections[identifier] = made;
    return made;
}

// The service runs at most one tunnel per user: every other entry is down.
void Session::applyStatus(const QJsonObject &status)
{
    const QString running = status.value(Member::identifier).toString();
    const TunnelStatus value = tunnelStatus(status.value(Member::status).toString());
    std::optional<QDateTime> date;
    if (status.contains(Member::connectedDate)) {
        const QDateTime parsed
            = QDateTime::fromString(status.value(Member::connectedDate).toString(), Qt::ISODateWithMs);
        if (parsed.isValid()) date = parsed;
    }
    // Copied first: a status notice may make its receiver load entries again.
    std::vector<std::shared_ptr<Connection>> targets;
    for (const auto &[identifier, weak] : connections)
        if (const auto connection = weak.lock()) targets.push_back(connection);
    for (const auto &connection : targets) {
        if (connection->identifier == running && value != TunnelStatus::Invalid)
            connection->apply(value, date, status.value(Member::killSwitch).toBool());
        else
            connection->apply(TunnelStatus::Disconnected, std::nullopt);
    }
}

// Told to the entry whose tunnel runs: the service sends it to the tunnel's owner only.
void Session::networksChanged()
{
    std::vector<std::shared_ptr<Connection>> targets;
    for (const auto &[identifier, weak] : connections)
        if (const auto connection = weak.lock();
            connection && connection->status() != TunnelStatus::Disconnected)
            targets.push_back(connection);
    for (const auto &connection : targets)
        emit connection->networksChanged();
}

struct StartOutcome {
    bool accepted = false; // the tunnel began to come up
    std::optional<QJsonObject> reply;
};

QCoro::Task<> sendStart(std::shared_ptr<TunnelClient> client, QJsonObject arguments,
    std::chrono::milliseconds timeout, std::shared_ptr<OneShot<StartOutcome>> outcome)
{
    auto reply = co_await client->call(Op::start, arguments, timeout);
    StartOutcome result;
    result.reply = std::move(reply);
    outcome->finish(std::move(result));
}

// Returns once the service has taken the start on (the tunnel is coming up) or
// has refused it. How the bring-up ends shows in the status and the last
// disconnect error, as it does for a tunnel started by the system.
QCoro::Task<> Connection::start(QVariantMap options)
{
    const auto keep = session;
    const QString own = identifier;
    const auto client = co_await session->client();
    if (!client) throw unreachableError(keep->settings.socketPath);

    auto outcome = std::make_shared<OneShot<StartOutcome>>();
    const auto watch = QObject::connect(
        client.get(), &TunnelClient::statusEvent, client.get(), [outcome, own](const QJsonObject &event) {
            const TunnelStatus status = tunnelStatus(event.value(Member::status).toString());
            if (event.value(Member::identifier).toString() == own
                && (status == TunnelStatus::Connecting || status == TunnelStatus::Connected))
                outcome->finish(StartOutcome { true, std::nullopt });
        });
    QJsonObject arguments;
    arguments.insert(Member::identifier, own);
    arguments.insert(Member::options, QJsonObject::fromVariantMap(options));
    detach(sendStart(client, arguments, keep->settings.startTimeout, outcome));
    const StartOutcome result = co_await *outcome;
    QObject::disconnect(watch);
    if (!result.accepted) okReply(result.reply);
}

QCoro::Task<> stopTunnel(std::shared_ptr<Session> session, StopReason reason)
{
    QJsonObject arguments;
    if (reason == StopReason::unanswered) arguments.insert(Member::reason, TunnelProtocol::unanswered);
    try {
        co_await session->call(Op::stop, arguments, session->settings.startTimeout);
    } catch (const SystemError &) {
        // No service, no tunnel to stop.
    }
}

void Connection::stop(StopReason reason)
{
    detach(stopTunnel(session, reason));
}

QCoro::Task<std::optional<SystemError>> Connection::lastDisconnectError()
{
    const auto keep = session;
    const QJsonObject reply = okReply(co_await keep->call(Op::lastError, {}, keep->settings.callTimeout));
    const QJsonValue error = reply.value(Member::error);
    if (!error.isObject()) co_return std::nullopt;
    co_return serviceError(reply);
}

QCoro::Task<> sendMessage(
    std::shared_ptr<Session> session, QByteArray message, TunnelConnection::ReplyHandler handler)
{
    const auto client = co_await session->client();
    std::optional<QByteArray> data;
    if (client) data = co_await client->message(message, session->settings.messageTimeout);
    if (handler) handler(std::move(data));
}

std::optional<SystemError> Connection::sendProviderMessage(const QByteArray &message, ReplyHandler handler)
{
    // Without its socket the service is certainly not there; anything else
    // shows in the reply.
    if (!QFileInfo::exists(session->settings.socketPath))
        return unreachableError(session->settings.socketPath);
    detach(sendMessage(session, message, std::move(handler)));
    return std::nullopt;
}

class Manager final : public TunnelManager {
public:
    explicit Manager(std::shared_ptr<Session> session)
        : session(std::move(session))
    {
    }

    std::shared_ptr<TunnelConnection> connection() const override { return tunnel; }

    void bind(const QString &value)
    {
        identifier = value;
        tunnel = session->connectionFor(value);
    }

    // Members at the top level where the service reads them.
    QJsonObject toJson() const
    {
        QJsonObject object { { Member::localizedDescription, localizedDescription },
            { Member::enabled, enabled }, { Member::onDemandEnabled, onDemandEnabled } };
        if (!identifier.isEmpty()) object.insert(Member::identifier, identifier);
        QJsonArray rules;
        for (const OnDemandRule rule : onDemandRules)
            if (rule == OnDemandRule::alwaysConnect) rules.append(alwaysConnect);
        object.insert(Member::onDemandRules, rules);
        if (const auto &protocol = protocolConfiguration) {
            object.insert(Member::providerBundleIdentifier, protocol->providerBundleIdentifier);
            object.insert(Member::serverAddress, protocol->serverAddress);
            object.insert(
                Member::providerConfiguration, QJsonObject::fromVariantMap(protocol->providerConfiguration));
            object.insert(Member::includeAllNetworks, protocol->includeAllNetworks);
            object.insert(Member::excludeLocalNetworks, protocol->excludeLocalNetworks);
        }
        return object;
    }

    void assign(const QJsonObject &object)
    {
        localizedDescription = object.value(Member::localizedDescription).toString();
        enabled = object.value(Member::enabled).toBool();
        onDemandEnabled = object.value(Member::onDemandEnabled).toBool();
        onDemandRules.clear();
        for (const QJsonValue rule : object.value(Member::onDemandRules).toArray())
            if (rule.toString() == alwaysConnect) onDemandRules.append(OnDemandRule::alwaysConnect);
        protocolConfiguration.reset();
        if (object.value(Member::providerBundleIdentifier).isString()) {
            TunnelProviderProtocol protocol;
            protocol.providerBundleIdentifier = object.value(Member::providerBundleIdentifier).toString();
            protocol.serverAddress = object.value(Member::serverAddress).toString();
            protocol.providerConfiguration
                = object.value(Member::providerConfiguration).toObject().toVariantMap();
            protocol.includeAllNetworks = object.value(Member::includeAllNetworks).toBool();
            protocol.excludeLocalNetworks = object.value(Member::excludeLocalNetworks).toBool();
            protocolConfiguration = protocol;
        }
        bind(object.value(Member::identifier).toString());
    }

    const std::shared_ptr<Session> session;
    // The entry as the last save stored it, until the next load.
    std::optional<QJsonObject> justSaved;
    QString identifier;

private:
    std::shared_ptr<Connection> tunnel;
};

std::shared_ptr<Manager> ownManager(const std::shared_ptr<TunnelManager> &manager)
{
    auto own = std::dynamic_pointer_cast<Manager>(manager);
    if (!own)
        throw SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::foreignEntry,
            localized("Конфигурация VPN не найдена."));
    return own;
}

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

// Activation on Linux: the service is installed with the package and runs on
// its own; what is asked is whether it is there, running and serving this user.
// Codes are those of the activation domain.
constexpr qint64 activationUnknown = ExtensionActivation::unknown;
constexpr qint64 activationNotFound = ExtensionActivation::extensionNotFound;
constexpr qint64 activationValidationFailed = 9;
constexpr qint64 activationForbidden = ExtensionActivation::forbiddenBySystemPolicy;

QCoro::Task<> checkService(VpnPlatform::Settings settings, std::shared_ptr<ActivationRequest> request)
{
    // Always from the event loop, never inside submit().
    const auto answer = [request](std::optional<SystemError> failure) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [request, failure] {
                const auto delegate = request->delegate.lock();
                if (!delegate) return;
                if (failure)
                    delegate->failed(*request, *failure);
                else
                    delegate->finished(*request, ActivationDelegate::Result::completed);
            },
            Qt::QueuedConnection);
    };
    const auto failure = [](qint64 code, const QString &text) {
        return SystemError(QLatin1String(ExtensionActivation::errorDomain), code, text);
    };
    const QString path = settings.socketPath;
    if (!QFileInfo::exists(path)) {
        // clang-format off
        answer(failure(activationNotFound,
            localized("служба туннеля pelno-tunneld не установлена или не запущена (нет сокета %@); запустите её командой «sudo systemctl enable --now pelno-tunneld»", path)));
        // clang-format on
        co_return;
    }
    if (const auto group = deniedGroup(path)) {
        // clang-format off
        answer(failure(activationForbidden,
            localized("служба туннеля pelno-tunneld не принимает эту учётную запись: попросите администратора добавить вас в группу %@", *group)));
        // clang-format on
        co_return;
    }
    std::shared_ptr<TunnelClient> client(new TunnelClient, [](TunnelClient *c) { c->deleteLater(); });
    if (!co_await client->open(path, settings.connectTimeout)) {
        answer(failure(activationUnknown, localized("служба туннеля pelno-tunneld не запущена (%@)", path)));
        co_return;
    }
    const auto reply = co_await client->call(Op::status, {}, settings.callTimeout);
    if (!reply) {
        answer(failure(activationValidationFailed, localized("служба туннеля pelno-tunneld не ответила")));
        co_return;
    }
    if (!reply->value(Member::ok).toBool()) {
        answer(failure(activationForbidden,
            localized("служба туннеля pelno-tunneld не принимает запросы этого пользователя")));
        co_return;
    }
    answer(std::nullopt);
}

class Activation final : public ExtensionActivation {
public:
    explicit Activation(std::shared_ptr<Session> session)
        : session(std::move(session))
    {
    }

    void submit(std::shared_ptr<ActivationRequest> request) override
    {
        detach(checkService(session->settings, std::move(request)));
    }
    Presence presence() const override { return VpnPlatform::presenceAt(session->settings.socketPath); }

private:
    const std::shared_ptr<Session> session;
};

} // namespace

namespace VpnPlatform {

QString defaultSocketPath()
{
    const QString configured = qEnvironmentVariable("PELNO_TUNNELD_SOCKET");
    return configured.isEmpty() ? QStringLiteral("/run/pelno/tunneld.sock") : configured;
}

Settings defaultSettings()
{
    Settings settings;
    settings.socketPath = defaultSocketPath();
    return settings;
}

ExtensionActivation::Presence presenceAt(const QString &socketPath)
{
    using Presence = ExtensionActivation::Presence;
    if (!QFileInfo::exists(socketPath)) return Presence::absent;
    if (deniedGroup(socketPath)) return Presence::notPermitted;
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path)) return Presence::notListening;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return Presence::reachable; // nothing learned; the connect attempt will tell
    // Non-blocking: a listener with a full queue answers EAGAIN at once, and is there.
    const int result = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    const int error = errno;
    ::close(probe);
    if (result == 0 || error == EAGAIN || error == EINPROGRESS) return Presence::reachable;
    if (error == EACCES || error == EPERM) return Presence::notPermitted;
    return Presence::notListening;
}

Objects make(Settings settings)
{
    const auto session = std::make_shared<Session>(std::move(settings));
    return { std::make_unique<Preferences>(session), std::make_unique<Activation>(session) };
}

} // namespace VpnPlatform

#include "tunneld_vpn.moc"
