/*
 * Keeps the saved VPN entry, its tunnel and the published state in step. restore() picks the entry
 * and observe() binds to its connection; each status notice then goes through applyStatus(), which
 * stores the state, emits signals and lets the liveness watch start or end. connectTunnel()
 * activates the provider, restores, takes an active tunnel down, saves the entry and starts it,
 * while halt() and forget() switch on-demand off before stopping. Coroutines that use the object
 * after an await hold a QPointer and leave once it is null.
 */
#include "vpn/vpn.h"

#include "async/detach.h"
#include "platform/system_info.h"
#include "platform/vpn_preferences.h"
#include "protocol/extension_contract.h"
#include "text/interface_language.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QScopeGuard>

VPN::Answer VPN::answerOf(std::optional<ConnectionState> verdict)
{
    if (!verdict) return Answer::None;
    switch (*verdict) {
    case ConnectionState::connecting:
        return Answer::Connecting;
    case ConnectionState::connected:
        return Answer::Connected;
    case ConnectionState::stopped:
        return Answer::Stopped;
    case ConnectionState::unanswered:
        return Answer::Unanswered;
    }
    return Answer::None;
}

VPN::VPN(Platform platform, Timing timing, QObject *parent)
    : QObject(parent)
    , platform(platform)
    , timing(timing)
    , extension(new TunnelExtension(
          platform.activation, platform.system, platform.workspace, platform.language, this))
{
}

QString VPN::extensionIdentifier() const
{
    return ExtensionContract::identifier(platform.system.bundleIdentifier());
}

QCoro::Task<> VPN::restore()
{
    QPointer self(this);
    const auto all = co_await platform.preferences.loadAll();
    if (!self) throw Cancelled();

    const QString identifier = extensionIdentifier();
    // The first entry with this program's identifier wins. Without a match the manager stays null,
    // and observe() then reports Invalid.
    manager.reset();
    for (const auto &candidate : all) {
        const auto &protocol = candidate->protocolConfiguration;
        if (protocol && protocol->providerBundleIdentifier == identifier) {
            manager = candidate;
            break;
        }
    }
    observe();
    // A program started after the tunnel went down still learns why; later
    // loads (each connect makes one) hear of it from the status notice.
    if (!wasRestored && observed && state == TunnelStatus::Disconnected) {
        // Awaited, not detached, so the problem text is set before restoredChanged goes out.
        co_await takeDisconnectProblem(observed, starts);
        if (!self) throw Cancelled();
    }

    // A tunnel that is already up gets a moment to confirm itself before the
    // interface is released.
    for (int pass = 0; pass < restorePasses; ++pass) {
        // observe() has already published `connecting` for a tunnel that is up, so the loop runs
        // until the verdict changes or the tunnel goes down. With the default timing, 40 passes of
        // 50 ms make about 2 s at most.
        if (state != TunnelStatus::Connected || verdictState != ConnectionState::connecting) break;
        co_await QCoro::sleepFor(timing.restorePass);
        if (!self) throw Cancelled();
    }
    if (!wasRestored) {
        wasRestored = true;
        emit restoredChanged();
    }
}

void VPN::observe()
{
    // Each restore binds again, so the old handlers go first; otherwise notices would be handled
    // twice or come from a former connection.
    if (observer) QObject::disconnect(observer);
    if (networkObserver) QObject::disconnect(networkObserver);
    observer = {};
    networkObserver = {};
    observed = manager ? manager->connection() : nullptr;
    // No notice comes for a status reached earlier, so it is read here. `observed` must be set
    // before, since applyStatus() asks it about the kill switch.
    applyStatus(observed ? observed->status() : TunnelStatus::Invalid);
    if (!observed) return;
    observer = QObject::connect(observed.get(), &TunnelConnection::statusChanged, this, &VPN::onStatusNotice);
    networkObserver
        = QObject::connect(observed.get(), &TunnelConnection::networksChanged, this, &VPN::networksChanged);
}

void VPN::onStatusNotice()
{
    // Own reference: the signals sent by applyStatus() may lead to a new observe() that replaces
    // `observed`.
    const auto connection = observed;
    if (!connection) return;
    applyStatus(connection->status());
    if (connection->status() == TunnelStatus::Disconnected) {
        detach(takeDisconnectProblem(connection, starts));
    }
}

QCoro::Task<> VPN::takeDisconnectProblem(std::shared_ptr<TunnelConnection> connection, quint64 start)
{
    QPointer self(this);
    // A count rather than a flag, because questions about two disconnects can overlap. The guard
    // lowers it on each way out.
    ++askingWhy;
    const auto asked = qScopeGuard([self] {
        if (self) --self->askingWhy;
    });
    std::optional<SystemError> error;
    try {
        error = co_await connection->lastDisconnectError();
    } catch (...) {
        co_return; // nothing known about why it stopped
    }
    // Asked with start 3, an answer that arrives after connectTunnel() has raised the count to 4
    // is dropped.
    if (!self || starts != start) co_return;

    QString text;
    // The tunnel's own errors are shown by their description; others also carry domain and code,
    // such as "Denied [net 5]".
    const bool tunnelsOwn = error && error->domain == QLatin1String(ExtensionContract::errorDomain);
    if (tunnelsOwn && error->code == ExtensionContract::unansweredCode)
        // Stopped for silence, maybe by another program: the verdict, in this one's words.
        verdictText = localizedIn(platform.language, "Сервер не отвечает. Выберите другой сервер.");
    else if (tunnelsOwn)
        text = localizedIn(platform.language, "Туннель: %@", error->description);
    else if (error)
        text = localizedIn(platform.language, "Система: %@",
            QStringLiteral("%1 [%2 %3]").arg(error->description, error->domain).arg(error->code));
    // A liveness verdict outranks the system's error. With neither, the empty text clears the
    // earlier problem.
    setProblem(verdictText.isEmpty() ? text : verdictText);
}

QCoro::Task<> VPN::connectTunnel(TunnelSecret secret, QString serverName, TunnelOptions options)
{
    if (busy) co_return;
    setPreparing(true);
    QPointer self(this);
    // Covers each exit, thrown errors included, so `preparing` cannot stay on after a failed
    // attempt.
    const auto done = qScopeGuard([self] {
        if (self) self->setPreparing(false);
    });

    co_await extension->ensure();
    if (!self) throw Cancelled();
    co_await restore();
    if (!self) throw Cancelled();

    if (isActive()) {
        // Ends the liveness watch, which would otherwise judge the old tunnel while it goes down.
        // updateWatch() clears the flag once the status is no longer Connected.
        leaving = true;
        if (const auto running = manager) {
            if (running->onDemandEnabled) {
                // Otherwise the system would bring the old tunnel straight back.
                running->onDemandEnabled = false;
                co_await platform.preferences.save(running);
                if (!self) throw Cancelled();
            }
            if (const auto connection = running->connection()) connection->stop(StopReason::asked);
        }
        // Asks the connection itself for up to 50 passes of 100 ms, about 5 s by default, then
        // goes on whatever the status.
        for (int pass = 0; pass < stopPasses; ++pass) {
            const auto connection = manager ? manager->connection() : nullptr;
            if (connection && connection->status() == TunnelStatus::Disconnected) break;
            co_await QCoro::sleepFor(timing.stopPass);
            if (!self) throw Cancelled();
        }
    }

    // An existing entry is rewritten rather than joined by a second one.
    const auto target = manager ? manager : platform.preferences.create();
    // (Built member by member: g++ 12 mishandles braced temporaries in coroutines.)
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = extensionIdentifier();
    protocol.serverAddress = serverName;
    // The entry stores the profile's ID, which currentProfile() reads back; the secret's text
    // travels in the start options instead.
    protocol.providerConfiguration.insert(QLatin1String(ExtensionContract::profileKey), secret.profileID);
    protocol.providerConfiguration.insert(
        QLatin1String(ExtensionContract::languageKey), platform.language.current());
    protocol.includeAllNetworks = options.killSwitch;
    protocol.excludeLocalNetworks = true;
    target->protocolConfiguration = protocol;
    target->localizedDescription = platform.system.displayName();
    target->enabled = true;
    // The rule is written even when automatic connection is off; the flag below decides whether it
    // applies.
    target->onDemandRules = { OnDemandRule::alwaysConnect };
    target->onDemandEnabled = options.autoConnect;

    co_await platform.preferences.save(target);
    if (!self) throw Cancelled();
    co_await platform.preferences.load(target);
    if (!self) throw Cancelled();

    // Raised before the texts are cleared, so a late error of the previous tunnel cannot fill them
    // again.
    ++starts;
    setProblem({});
    verdictText.clear();
    setLog({});
    manager = target;
    observe();

    const auto text = secret.jsonText();
    const auto connection = target->connection();
    if (!text || !connection)
        throw ClientError(localizedIn(platform.language, "Профиль VPN недоступен. Выберите его снова."));
    QVariantMap startOptions;
    startOptions.insert(QLatin1String(ExtensionContract::secretOption), *text);
    co_await connection->start(startOptions);
    if (!self) throw Cancelled();
    // Read directly, so the state is current on return even if the notice is still to come; a
    // repeated status emits nothing.
    applyStatus(connection->status());
}

void VPN::disconnect()
{
    halt(StopReason::asked);
}

void VPN::halt(StopReason reason)
{
    // Comes before the manager check: a connectTunnel() still waiting for activation must end with
    // Cancelled even when no entry exists.
    extension->cancel();
    if (!manager) return;
    if (state == TunnelStatus::Connected) leaving = true;
    if (manager->onDemandEnabled) {
        manager->onDemandEnabled = false;
        // On-demand has to be saved as off before the stop, or the system would bring the tunnel
        // back.
        detach(saveThenStop(manager, reason));
    } else if (const auto connection = manager->connection()) {
        connection->stop(reason);
    }
}

void VPN::forget()
{
    if (!manager) return;
    if (state == TunnelStatus::Connected) leaving = true;
    const auto connection = manager->connection();
    // Sent ahead of the stop, while the provider session can still take messages.
    if (connection && connection->isProviderSession())
        connection->sendProviderMessage(
            ExtensionContract::forgetRequest(), nullptr); // no reply, errors ignored
    // The key stays with an empty value, which currentProfile() reports as no profile.
    if (manager->protocolConfiguration)
        manager->protocolConfiguration->providerConfiguration
            = { { QLatin1String(ExtensionContract::profileKey), QString() },
                  { QLatin1String(ExtensionContract::languageKey), platform.language.current() } };
    manager->onDemandEnabled = false;
    // Saved whether or not on-demand was on, unlike in halt(), because the configuration itself
    // has changed.
    detach(saveThenStop(manager, StopReason::asked));
}

// The tunnel is stopped whether or not the save went through.
QCoro::Task<> VPN::saveThenStop(std::shared_ptr<TunnelManager> target, StopReason reason)
{
    // After the await only `target` is used, which the coroutine owns a share of, so the stop
    // still happens if this object has gone.
    try {
        co_await platform.preferences.save(target);
    } catch (...) {
    }
    if (const auto connection = target->connection()) connection->stop(reason);
}

std::optional<QString> VPN::currentProfile() const
{
    if (!manager || !manager->protocolConfiguration) return std::nullopt;
    const QVariant value = manager->protocolConfiguration->providerConfiguration.value(
        QLatin1String(ExtensionContract::profileKey));
    // A missing key yields an invalid QVariant and ends here; a number is refused too, though
    // toString() would turn 5 into "5".
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    QString profile = value.toString();
    if (profile.isEmpty()) return std::nullopt;
    return profile;
}

bool VPN::isActive() const
{
    // Connecting, Reasserting and Disconnecting count as active, so connectTunnel() also waits for
    // a tunnel that is already going down.
    return state != TunnelStatus::Invalid && state != TunnelStatus::Disconnected;
}

bool VPN::isOnline() const
{
    return state == TunnelStatus::Connected && verdictState == ConnectionState::connected;
}

QString VPN::statusText() const
{
    switch (state) {
    case TunnelStatus::Connected:
        if (verdictState == ConnectionState::connected) return localizedIn(platform.language, "Подключено");
        if (verdictState == ConnectionState::unanswered)
            return localizedIn(platform.language, "Сервер не отвечает");
        // Being up does not prove that the server answers, so a tunnel without such a verdict
        // still reads as connecting.
        return localizedIn(platform.language, "Подключение…");
    case TunnelStatus::Connecting:
    case TunnelStatus::Reasserting:
        return localizedIn(platform.language, "Подключение…");
    case TunnelStatus::Disconnecting:
        return localizedIn(platform.language, "Отключение…");
    case TunnelStatus::Invalid:
    case TunnelStatus::Disconnected:
        break;
    }
    return localizedIn(platform.language, "Отключено");
}

void VPN::applyStatus(TunnelStatus value)
{
    // Read with the status: the connection changes both under one notice.
    const bool held = observed && observed->holdsKillSwitch();
    const bool holdChanged = holding != held;
    holding = held;
    if (state != value) {
        state = value;
        emit statusChanged();
        emit stateChanged();
    } else if (holdChanged) {
        // killSwitchHeld is notified by stateChanged, so a change of the hold alone must emit it;
        // the status has not changed.
        emit stateChanged();
    }
    // Runs for a repeated status too: a connected tunnel without a watch gets one unless it is
    // being left.
    updateWatch();
}

void VPN::setPreparing(bool on)
{
    if (busy == on) return;
    busy = on;
    emit preparingChanged();
}

void VPN::setEngine(const QString &name)
{
    if (engineName == name) return;
    engineName = name;
    emit engineChanged();
}

void VPN::setLastHandshake(std::optional<QDateTime> value)
{
    if (handshake == value) return;
    handshake = value;
    emit lastHandshakeChanged();
}

void VPN::setProblem(const QString &text)
{
    if (problemText == text) return;
    problemText = text;
    emit problemChanged();
}

void VPN::setLog(const QString &text)
{
    if (logText == text) return;
    logText = text;
    emit logChanged();
}

void VPN::publishAnswer(std::optional<ConnectionState> value, bool always)
{
    // liveness() passes `always` until the server is confirmed, so a repeated `connecting` is
    // announced each round; afterwards only changes are.
    if (verdictState == value && !always) return;
    verdictState = value;
    emit answerChanged();
    emit stateChanged();
}
