/*
 * Words the running time, handshake age and traffic of a tunnel and keeps them current while it is
 * shown as on. Changes of phase, VPN state and visibility meet in update(), which derives the
 * start date and from it starts or stops two timers. One timer advances the elapsed time; the
 * other sends a status request, whose reply comes back through take(). The start date ties these
 * together: without it the texts are empty and late replies are dropped.
 */
#include "ui/live_figures.h"

#include "app/controller.h"
#include "protocol/extension_contract.h"
#include "records/clock.h"
#include "text/formatters.h"
#include "text/localized.h"
#include "ui/home_phase.h"
#include "vpn/connection_rule.h"

#include <QCoreApplication>
#include <QStringList>

// Hours do not wrap at a day: 90061 seconds give 25:01:01.
QString elapsedText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The first non-empty line must read engine=up; after that, a line without an equals sign or with
// a value that is not a whole number of zero or more is skipped. Repeated keys are merged:
// rx_bytes of 100 and 50 give 150, while handshake times 900 and 700 keep the newest, 900.
std::optional<TunnelCounters> readCounters(const QString &statusText)
{
    const QStringList lines = statusText.split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("engine=up")) return std::nullopt;
    TunnelCounters counters;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) continue;
        const QStringView key = QStringView(line).left(equals);
        bool ok = false;
        const qint64 value = QStringView(line).mid(equals + 1).toLongLong(&ok);
        if (!ok || value < 0) continue;
        if (key == u"rx_bytes")
            counters.received += value;
        else if (key == u"tx_bytes")
            counters.sent += value;
        else if (key == u"last_handshake_time_sec" && value > 0)
            counters.lastHandshake = std::max(counters.lastHandshake.value_or(0), value);
    }
    return counters;
}

QString handshakeText(const std::optional<qint64> &lastHandshake, const QDateTime &now)
{
    if (!lastHandshake) return localized("Рукопожатия ещё не было");
    // A handshake stamped later than now counts as age 0. Units round down: 3599 seconds read as
    // 59 minutes, 3600 as 1 hour.
    const qint64 age = std::max<qint64>(0, now.toSecsSinceEpoch() - *lastHandshake);
    if (age < 60) return localized("Рукопожатие %lld с назад", age);
    if (age < 3600) return localized("Рукопожатие %lld мин назад", age / 60);
    return localized("Рукопожатие %lld ч назад", age / 3600);
}

QString trafficText(const TunnelCounters &counters)
{
    return localized("Получено %@ · отправлено %@", bytesText(counters.received), bytesText(counters.sent));
}

LiveFigures::LiveFigures(QObject *parent)
    : QObject(parent)
{
    tick.setSingleShot(true);
    connect(&tick, &QTimer::timeout, this, &LiveFigures::showElapsed);
    poll.setInterval(figuresInterval);
    connect(&poll, &QTimer::timeout, this, &LiveFigures::request);
}

VPN *LiveFigures::vpn() const
{
    if (!phase_ || !phase_->controller()) return nullptr;
    return &phase_->controller()->vpn();
}

QDateTime LiveFigures::now() const
{
    if (phase_ && phase_->controller()) return phase_->controller()->model().clock().now();
    return Clock::system().now();
}

void LiveFigures::setPhase(HomePhase *phase)
{
    if (phase == phase_) return;
    for (const auto &watch : watches)
        disconnect(watch);
    watches.clear();
    phase_ = phase;
    if (phase) {
        watches << connect(phase, &HomePhase::shownChanged, this, &LiveFigures::update)
                << connect(phase, &HomePhase::controllerChanged, this, &LiveFigures::watchVPN);
    }
    watchVPN();
    emit phaseChanged();
}

void LiveFigures::watchVPN()
{
    // The VPN is reached through the phase's controller, so a change of either brings a new
    // connection; dropping one that was never made does nothing.
    disconnect(vpnWatch);
    if (VPN *v = vpn()) vpnWatch = connect(v, &VPN::stateChanged, this, &LiveFigures::update);
    update();
}

void LiveFigures::setVisible(bool on)
{
    if (on == visible_) return;
    visible_ = on;
    emit visibleChanged();
    update();
}

void LiveFigures::update()
{
    std::optional<QDateTime> since;
    const VPN *v = vpn();
    if (v && phase_->shown() == Phase::on && v->isOnline()) {
        if (const auto manager = v->currentManager())
            if (const auto connection = manager->connection()) since = connection->connectedDate();
    }
    const bool wasCounting = counting();
    // A reconnect gives another start date, which restarts running timers and asks for figures at
    // once instead of at the next poll.
    const bool restart = since != start;
    start = since;
    if (!start) {
        tick.stop();
        poll.stop();
        counters.reset();
        if (!elapsed_.isEmpty()) {
            elapsed_.clear();
            emit elapsedChanged();
        }
        setFigures({}, {});
    } else if (!visible_) {
        // Hidden only pauses: the start date and texts stay, and on return the inactive timers
        // make both refresh at once.
        tick.stop();
        poll.stop();
    } else {
        if (restart || !tick.isActive()) showElapsed();
        if (restart || !poll.isActive()) {
            poll.start();
            request();
        }
    }
    if (wasCounting != counting()) emit countingChanged();
}

// Sets its own next wake-up: at 61250 ms it shows 0:01:01 and sleeps 755 ms, the 750 left of that
// second plus 5 so that it wakes after the turn.
void LiveFigures::showElapsed()
{
    if (!start) return;
    const qint64 ms = start->msecsTo(now());
    const QString text = elapsedText(ms / 1000);
    if (text != elapsed_) {
        elapsed_ = text;
        emit elapsedChanged();
    }
    // The next change of the shown second.
    if (visible_) tick.start(int(1000 - (std::max<qint64>(ms, 0) % 1000)) + 5);
}

void LiveFigures::request()
{
    const VPN *v = vpn();
    if (!v || !start) return;
    const auto manager = v->currentManager();
    const auto connection = manager ? manager->connection() : nullptr;
    if (!connection || !connection->isProviderSession()) return;
    const quint64 mine = ++requests;
    // This object may be gone when the reply comes, so the handler only carries the guarded
    // pointer to the application's thread and looks at it there.
    QPointer<LiveFigures> self(this);
    // The handler may run on any thread, once or never.
    connection->sendProviderMessage(
        ExtensionContract::statusRequest(), [self, mine](std::optional<QByteArray> data) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, mine, data] {
                    if (self) self->take(mine, data);
                },
                Qt::QueuedConnection);
        });
}

void LiveFigures::take(quint64 request, std::optional<QByteArray> data)
{
    // The start check keeps a reply that arrives after the tunnel went down from filling the
    // cleared figures again.
    if (request != requests || !start) return;
    const auto text = ConnectionRule::replyText(data);
    const auto read = text ? readCounters(*text) : std::nullopt;
    if (!read) return; // keep the last figures through a missed answer
    counters = read;
    // The handshake age is worked out here only, so it advances with each accepted reply, not with
    // the elapsed time.
    setFigures(handshakeText(read->lastHandshake, now()), trafficText(*read));
}

void LiveFigures::setFigures(const QString &handshake, const QString &traffic)
{
    if (handshake == handshake_ && traffic == traffic_) return;
    handshake_ = handshake;
    traffic_ = traffic;
    emit figuresChanged();
}
