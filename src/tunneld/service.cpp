#include "tunneld/service.h"

#include "async/detach.h"
#include "formats/config_text.h"
#include "protocol/tunnel_protocol.h"
#include "records/clock.h"
#include "records/errors.h"
#include "tunneld/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <qcoro/qcorosignal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace TunnelProtocol;

QCoro::Task<> nothingToDo()
{
    co_return;
}

// The "secret" start option: the JSON text of the app's TunnelSecret.
TunnelPlan readSecret(const QString &text, bool excludeLocal)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonValue config = document.object().value(QStringLiteral("config"));
    if (!document.isObject() || !config.isString()) throw Failures::noSecret();
    const auto parsed = readWgConfig(config.toString());
    if (!parsed) throw Failures::config(parsed.error());
    TunnelPlan plan { *parsed, {}, excludeLocal };
    plan.protocol = ConfigText::protocolLabel(config.toString());
    const QJsonArray exclude = document.object().value(QStringLiteral("exclude")).toArray();
    for (qsizetype i = 0; i < exclude.size(); ++i) {
        const auto parsedNetwork = WgNetwork::parse(exclude[i].toString());
        if (!parsedNetwork) throw Failures::badExcludedNetwork(i + 1);
        plan.exclude << *parsedNetwork;
    }
    return plan;
}

// Each is a route, a rule or an allowed IP to make and to undo.
qsizetype networkCount(const TunnelPlan &plan)
{
    qsizetype count = plan.exclude.size();
    for (const WgPeer &peer : plan.config.peers)
        count += peer.allowedIPs.size();
    return count;
}

} // namespace

TunnelService::TunnelService(ServiceSettings serviceSettings, const Clock &source)
    : settings(std::move(serviceSettings))
    , clock(source)
    , listener([this](int fd) { accept(fd); }, [this](const QString &text) { settings.notice(text); })
    , store(settings.tunnel.stateDir, settings.store)
    , actions(source)
    , journal(settings.tunnel.stateDir + QStringLiteral("/journal"))
{
    if (!settings.notice)
        settings.notice
            = [](const QString &text) { std::fprintf(stderr, "pelno-tunneld: %s\n", qPrintable(text)); };
}

TunnelService::~TunnelService()
{
    for (ClientLink *link : links) {
        link->disconnect(this);
        delete link;
    }
    listener.close();
}

bool TunnelService::listen(QString *error)
{
    const QString state = settings.tunnel.stateDir;
    if (!QDir().mkpath(state)) {
        *error = QStringLiteral("cannot prepare the state folder %1").arg(state);
        return false;
    }
    // The journal's commands run as root: a folder another account could
    // write to (or swap) would let it choose them.
    struct stat info { };
    const QByteArray encoded = QFile::encodeName(state);
    if (lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("the state folder %1 is not a folder (a link is refused too)").arg(state);
        return false;
    }
    if (info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error
            = QStringLiteral("refusing the state folder %1: it must belong to uid %2 and be writable by no "
                             "one else (it belongs to uid %3, mode %4)")
                  .arg(state)
                  .arg(geteuid())
                  .arg(info.st_uid)
                  .arg(info.st_mode & 07777, 4, 8, QChar(u'0'));
        return false;
    }
    if (chmod(encoded.constData(), 0700) != 0) {
        *error = QStringLiteral("cannot prepare the state folder %1").arg(state);
        return false;
    }
    // Before serving: what an earlier instance left is undone first.
    QCoro::waitFor(recover());
    const QString folder = QFileInfo(settings.socketPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    // Root and the members of the socket's group may connect; each request is
    // then checked against the caller's uid.
    return listener.listen(settings.socketPath, settings.socketGroup, error);
}

void TunnelService::accept(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        close(fd);
        return;
    }
    const uid_t uid = credentials.uid;
    const ConnectionLimits &limits = settings.connections;
    // Root, the administrator, always finds a way in.
    const qsizetype room = uid == 0 ? limits.total : limits.total - limits.rootOnly;
    const auto ownCount = [&] {
        return std::count_if(
            links.begin(), links.end(), [uid](ClientLink *link) { return link->uid() == uid; });
    };
    if (ownCount() >= limits.perUid || qsizetype(links.size()) >= room) closeIdle();
    const auto own = ownCount();
    if (own >= limits.perUid || qsizetype(links.size()) >= room) {
        // At most one notice a second for each uid, so a flood cannot flood the journal too.
        RefusalNotices &notices = refusals[uid];
        const auto now = std::chrono::steady_clock::now();
        if (notices.unreported > 0 && now - notices.last < std::chrono::seconds(1)) {
            ++notices.unreported;
        } else {
            QString text
                = QStringLiteral("refused a connection of uid %1: %2 of its own and %3 in all are open")
                      .arg(uid)
                      .arg(own)
                      .arg(links.size());
            if (notices.unreported > 1)
                text += QStringLiteral(" (and %1 before it since the last notice)")
                            .arg(notices.unreported - 1);
            settings.notice(text);
            notices = { now, 1 };
        }
        QJsonObject reply = failureReply(Failures::tooManyConnections(), langOf(uid, {}));
        reply.insert(Member::id, QJsonValue::Null);
        const QByteArray line = QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
        // A fresh socket takes a short line whole; if not, the close says enough.
        [[maybe_unused]] const auto sent = ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
        close(fd);
        return;
    }
    auto *link = new ClientLink(fd, uid,
        { TunnelProtocol::maxLineLength, limits.unsentBytes, limits.overBoundGrace, limits.inFlight });
    links.push_back(link);
    connect(link, &ClientLink::lineReceived, this,
        [this, link](const QByteArray &line) { dispatch(link, line); });
    connect(link, &ClientLink::overBound, this, [this, uid](qint64 unsent) {
        settings.notice(QStringLiteral("closed a connection of uid %1: %2 bytes of replies left unread")
                            .arg(uid)
                            .arg(unsent));
    });
    connect(link, &ClientLink::closed, this, [this, link] {
        std::erase(links, link);
        link->deleteLater();
    });
    send(link,
        { { Member::protocol, QString::fromLatin1(TunnelProtocol::name) },
            { Member::version, TunnelProtocol::version } });
}

void TunnelService::closeIdle()
{
    const auto now = std::chrono::steady_clock::now();
    const std::vector<ClientLink *> all = links; // a close takes the link out of the list
    int closed = 0;
    for (ClientLink *link : all) {
        if (!link->idle() || now - link->lastHeard() < settings.connections.idleAfter) continue;
        link->close();
        ++closed;
    }
    if (closed > 0)
        settings.notice(
            QStringLiteral("closed %1 connections that sent nothing for a long time").arg(closed));
}

void TunnelService::send(ClientLink *link, const QJsonObject &object)
{
    if (link) link->send(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void TunnelService::dispatch(ClientLink *link, const QByteArray &line)
{
    const uid_t uid = link->uid();
    if (line.isEmpty()) {
        const TunnelFailure failure = Failures::requestTooLong();
        QJsonObject reply = failureReply(failure, langOf(uid, {}));
        reply.insert(Member::id, QJsonValue::Null);
        send(link, reply);
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    const QJsonValue id = document.object().value(Member::id);
    // A number id is echoed exactly, so it has to be an integer that JSON
    // reading keeps exactly (64 bits); a larger one would come back rounded.
    const bool usableId
        = id.isString() || (id.isDouble() && id.toVariant().userType() == QMetaType::LongLong);
    if (!document.isObject() || !usableId) {
        const TunnelFailure failure = Failures::malformedRequest();
        QJsonObject reply = failureReply(failure, langOf(uid, {}));
        reply.insert(Member::id, usableId ? id : QJsonValue(QJsonValue::Null));
        send(link, reply);
        return;
    }
    link->begin();
    detach(handle(link, document.object()));
}

QCoro::Task<> TunnelService::handle(QPointer<ClientLink> link, QJsonObject request)
{
    QJsonObject reply = co_await perform(link->uid(), request);
    reply.insert(Member::id, request.value(Member::id));
    // The caller may have gone while a start or stop was under way.
    if (!link) co_return;
    send(link, reply);
    link->end();
}

QString TunnelService::langOf(uid_t uid, const QString &identifier)
{
    const auto fromConfiguration = [](const QJsonObject &configuration) {
        return configuration.value(Member::providerConfiguration)
            .toObject()
            .value(QLatin1StringView(ExtensionContract::languageKey))
            .toString();
    };
    if (!identifier.isEmpty())
        if (const auto found = store.find(uid, identifier)) return fromConfiguration(*found);
    if (session && session->uid == uid) return session->lang;
    const QJsonArray all = store.list(uid);
    return all.isEmpty() ? QStringLiteral("ru") : fromConfiguration(all.first().toObject());
}

QJsonObject TunnelService::failureReply(const TunnelFailure &failure, const QString &lang) const
{
    return { { Member::ok, false }, { Member::error, errorObject(failure, lang) } };
}

QCoro::Task<QJsonObject> TunnelService::perform(uid_t uid, QJsonObject request)
{
    const QString op = request.value(Member::op).toString();
    const QString identifier = request.value(Member::identifier).toString();
    if (op == Op::list)
        co_return QJsonObject { { Member::ok, true }, { Member::configurations, store.list(uid) } };
    if (op == Op::save) {
        const QJsonValue configuration = request.value(Member::configuration);
        if (!configuration.isObject()) co_return failureReply(Failures::malformedRequest(), langOf(uid, {}));
        const auto saved = store.save(uid, configuration.toObject());
        if (!saved && saved.error() == ConfigStore::Failure::full)
            co_return failureReply(
                Failures::storageFull(settings.store.configurations, settings.store.bytes / 1024),
                langOf(uid, {}));
        if (!saved) co_return failureReply(Failures::notSaved(), langOf(uid, {}));
        co_return QJsonObject { { Member::ok, true }, { Member::configuration, *saved } };
    }
    if (op == Op::remove) {
        if (session && session->uid == uid && session->identifier == identifier)
            co_await stop(uid, QString());
        if (isKeptBy(uid) && kept->identifier == identifier) co_await lift(QString());
        if (!store.remove(uid, identifier))
            co_return failureReply(Failures::noConfiguration(), langOf(uid, {}));
        co_return QJsonObject { { Member::ok, true } };
    }
    if (op == Op::start) co_return co_await start(uid, request);
    if (op == Op::stop) co_return co_await stop(uid, request.value(Member::reason).toString());
    if (op == Op::status) {
        QJsonObject reply = statusObject(uid);
        reply.insert(Member::ok, true);
        co_return reply;
    }
    if (op == Op::lastError) {
        const auto found = lastErrors.find(uid);
        co_return QJsonObject { { Member::ok, true },
            { Member::error,
                found == lastErrors.end() ? QJsonValue(QJsonValue::Null) : QJsonValue(found->second) } };
    }
    if (op == Op::message) co_return co_await message(uid, request);
    co_return failureReply(Failures::unknownOperation(), langOf(uid, identifier));
}

QJsonObject TunnelService::statusObject(uid_t uid) const
{
    if ((!session || session->uid != uid) && reconnecting(uid))
        return withHold(uid,
            { { Member::status, statusName(kept->reconnect->status) },
                { Member::identifier, kept->identifier } });
    if (!session || session->uid != uid) {
        // The table still holds for a tunnel that went down: its owner's stop is what lifts it.
        if (isKeptBy(uid) && killSwitchHeld())
            return withHold(uid,
                { { Member::status, statusName(Status::disconnected) },
                    { Member::identifier, kept->identifier } });
        return { { Member::status, statusName(Status::disconnected) } };
    }
    QJsonObject object { { Member::status, statusName(session->status) },
        { Member::identifier, session->identifier } };
    if (session->status == Status::connected)
        object.insert(Member::connectedDate, session->connectedDate.toUTC().toString(Qt::ISODateWithMs));
    return object;
}

QJsonObject TunnelService::withHold(uid_t uid, QJsonObject object) const
{
    if (isKeptBy(uid) && killSwitchHeld()) object.insert(Member::killSwitch, true);
    return object;
}

void TunnelService::notify(uid_t uid)
{
    QJsonObject event = statusObject(uid);
    event.insert(QStringLiteral("event"), QStringLiteral("status"));
    for (ClientLink *link : links)
        if (link->uid() == uid) send(link, event);
}

void TunnelService::setStatus(Status status)
{
    if (!session || session->status == status) return;
    session->status = status;
    notify(session->uid);
}

QCoro::Task<QJsonObject> TunnelService::start(uid_t uid, QJsonObject request)
{
    const QString identifier = request.value(Member::identifier).toString();
    const auto configuration = store.find(uid, identifier);
    const QString lang = langOf(uid, identifier);
    try {
        if (!configuration) throw Failures::noConfiguration();
        // Another account's kill switch is its promise that nothing leaves
        // outside its tunnel: no one else's start may break it (root stops it first).
        if (kept && kept->uid != uid && killSwitchHeld()) throw Failures::heldByKillSwitch();
        if ((session && session->uid != uid) || (kept && kept->uid != uid && kept->reconnect))
            throw Failures::otherUserTunnel();
        const QJsonValue option = request.value(Member::options)
                                      .toObject()
                                      .value(QLatin1StringView(ExtensionContract::secretOption));
        std::optional<QString> secret
            = option.isString() ? std::optional(option.toString()) : store.storedProfile(uid);
        if (!secret) throw Failures::noSecret();
        const bool excludeLocal = configuration->value(Member::excludeLocalNetworks).toBool();
        TunnelPlan plan = readSecret(*secret, excludeLocal);
        const qsizetype networks = networkCount(plan);
        if (networks > TunnelProtocol::maxNetworks)
            throw Failures::tooManyNetworks(TunnelProtocol::maxNetworks);
        // Counted with the configurations: a start cannot grow the uid's storage past its bound.
        if (const auto stored = store.setStoredProfile(uid, secret);
            !stored && stored.error() == ConfigStore::Failure::full)
            throw Failures::storageFull(settings.store.configurations, settings.store.bytes / 1024);
        // A new start replaces this user's own running tunnel.
        if (session) co_await endSession();
        if (session) throw Failures::otherUserTunnel();
        plan.killSwitch = configuration->value(Member::includeAllNetworks).toBool();
        plan.owner = uid;
        if (plan.killSwitch && !killSwitchUsable()) throw Failures::killSwitchMissing();
        // A try to bring the kept tunnel back shows as that (reasserting after a loss).
        const Status startingAs
            = reconnecting(uid) && kept->reconnect->trying ? kept->reconnect->status : Status::connecting;
        co_await keep(uid, identifier, plan.killSwitch);
        lastErrors.erase(uid);
        actions.add(uid, QStringLiteral("start %1 on %2").arg(identifier, settings.tunnel.interfaceName));
        auto tunnel = std::make_unique<Tunnel>(
            settings.tunnel, std::move(plan), [this, uid](const QString &text) { actions.add(uid, text); },
            &journal);
        connect(
            tunnel.get(), &Tunnel::engineStopped, this, &TunnelService::engineStopped, Qt::QueuedConnection);
        session = std::make_unique<Session>(Session { uid, identifier, lang, std::move(tunnel), startingAs });
        session->networks = networks;
        notify(uid);
        const std::shared_ptr<Tunnel> current = session->tunnel;
        try {
            co_await upGuarded(current, uid, *configuration);
        } catch (const Cancelled &) {
            actions.add(uid, QStringLiteral("start cancelled"));
            session.reset();
            notify(uid);
            emit sessionEnded();
            throw Failures::stoppedWhileStarting();
        } catch (const TunnelFailure &failure) {
            lastErrors[uid] = errorObject(failure, lang);
            // A start the user asked for is tried again while on-demand is on.
            const bool retry = isKeptBy(uid) && !kept->reconnect && onDemand();
            if (retry) {
                kept->reconnect = reconnectOf(Status::connecting);
                kept->reconnect->failed = 1;
            }
            session.reset();
            notify(uid);
            emit sessionEnded();
            if (retry) scheduleReconnect(Status::connecting);
            throw;
        }
        session->connectedDate = clock.now();
        setStatus(Status::connected);
        actions.add(uid, QStringLiteral("connected"));
        co_return QJsonObject { { Member::ok, true } };
    } catch (const TunnelFailure &failure) {
        actions.add(uid, QStringLiteral("start failed: %1").arg(int(failure.code)));
        co_return failureReply(failure, lang);
    }
}

QCoro::Task<QJsonObject> TunnelService::stop(uid_t uid, QString reason)
{
    // A final stop lifts the kill switch while the tunnel goes down rather than after it.
    // Root is the administrator: its stop ends whichever tunnel runs and
    // lifts whatever is kept for it, on-demand or not.
    const std::optional<uid_t> owner = session ? std::optional(session->uid)
        : kept                                 ? std::optional(kept->uid)
                                               : std::nullopt;
    if (uid == 0 && owner && *owner != 0) co_return co_await stopForRoot(*owner);
    const bool final = isKeptBy(uid) && !onDemand();
    QCoro::Task<> lifting = final ? lift(QString()) : nothingToDo();
    // Another user's tunnel is invisible here: stopping it is a stop of nothing.
    if (session && session->uid == uid) {
        if (reason == TunnelProtocol::unanswered) {
            // Every client of this user learns why the tunnel went down.
            lastErrors[uid] = errorObject(Failures::unanswered(), session->lang);
        }
        actions.add(uid, reason.isEmpty() ? QStringLiteral("stop") : QStringLiteral("stop: %1").arg(reason));
        co_await endSession();
    }
    co_await lifting;
    if (!final) co_await afterStop(uid);
    co_return QJsonObject { { Member::ok, true } };
}

QCoro::Task<QJsonObject> TunnelService::stopForRoot(uid_t owner)
{
    actions.add(owner, QStringLiteral("stopped by root"));
    QCoro::Task<> lifting = isKeptBy(owner) ? lift(QString()) : nothingToDo();
    if (session && session->uid == owner) co_await endSession();
    co_await lifting;
    co_return QJsonObject { { Member::ok, true } };
}

QCoro::Task<> TunnelService::endSession()
{
    if (!session) co_return;
    if (session->status == Status::connecting || session->status == Status::reasserting) {
        session->tunnel->cancel();
        setStatus(Status::disconnecting);
        co_await qCoro(this, &TunnelService::sessionEnded);
        co_return;
    }
    if (session->status == Status::disconnecting) {
        co_await qCoro(this, &TunnelService::sessionEnded);
        co_return;
    }
    setStatus(Status::disconnecting);
    const std::shared_ptr<Tunnel> tunnel = session->tunnel;
    co_await tunnel->down();
    const uid_t uid = session->uid;
    session.reset();
    notify(uid);
    emit sessionEnded();
}

void TunnelService::engineStopped()
{
    if (!session || session->status != Status::connected) return;
    detach(tunnelLost(QStringLiteral("engine stopped")));
}

QCoro::Task<QJsonObject> TunnelService::message(uid_t uid, QJsonObject request)
{
    const auto data = QByteArray::fromBase64Encoding(
        request.value(Member::data).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!data) co_return failureReply(Failures::malformedRequest(), langOf(uid, {}));
    QByteArray answer;
    if (data.decoded == TunnelProtocol::statusMessage) {
        const bool own = session && session->uid == uid && session->status == Status::connected;
        // Held here too: the tunnel may be stopped while its engine answers.
        const std::shared_ptr<Tunnel> tunnel = own ? session->tunnel : nullptr;
        answer = "engine=down\n";
        if (tunnel) answer = co_await sharedStatusLines(tunnel); // g++ 12 miscompiles co_await inside ?:
    } else if (data.decoded == TunnelProtocol::logMessage) {
        answer = actions.textFor(uid).toUtf8();
    } else if (data.decoded.startsWith(TunnelProtocol::routesMessage)
        || data.decoded.startsWith(TunnelProtocol::excludeMessage)) {
        // Networks through the tunnel, or kept out of it: both count against its bound.
        const bool keepOut = data.decoded.startsWith(TunnelProtocol::excludeMessage);
        const QByteArray lines = data.decoded.mid(
            keepOut ? TunnelProtocol::excludeMessage.size() : TunnelProtocol::routesMessage.size());
        const bool own = session && session->uid == uid;
        qsizetype asked = 0;
        for (const QByteArray &line : lines.split('\n'))
            asked += line.trimmed().isEmpty() ? 0 : 1;
        if (own && session->networks + asked > TunnelProtocol::maxNetworks) {
            actions.add(
                uid, QStringLiteral("refused more networks: at most %1").arg(TunnelProtocol::maxNetworks));
            co_return failureReply(Failures::tooManyNetworks(TunnelProtocol::maxNetworks), session->lang);
        }
        answer = co_await addRoutes(uid, lines, keepOut);
    } else if (data.decoded == TunnelProtocol::forgetMessage) {
        actions.add(uid, QStringLiteral("forget the stored profile"));
        store.setStoredProfile(uid, std::nullopt);
        if (isKeptBy(uid)) co_await lift(QString());
    }
    co_return QJsonObject { { Member::ok, true }, { Member::data, QString::fromLatin1(answer.toBase64()) } };
}

// One engine reading for everyone who asks while it is under way: a flood of
// status requests opens one engine connection, not one each.
QCoro::Task<QByteArray> TunnelService::sharedStatusLines(std::shared_ptr<Tunnel> tunnel)
{
    if (statusReading == tunnel) {
        co_await qCoro(this, &TunnelService::statusRead);
        QByteArray shared = lastStatusLines; // a copy: each asker gets its own
        co_return shared;
    }
    statusReading = tunnel;
    QByteArray lines;
    try {
        lines = co_await tunnel->statusLines();
    } catch (...) {
        lines = "engine=down\n";
    }
    if (statusReading == tunnel) {
        statusReading.reset();
        lastStatusLines = lines;
        emit statusRead();
    }
    co_return lines;
}

QCoro::Task<> TunnelService::shutdown()
{
    if (session) co_await endSession();
}
