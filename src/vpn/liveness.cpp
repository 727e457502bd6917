#include "async/cancellation.h"
#include "async/detach.h"
#include "async/one_shot.h"
#include "async/pause.h"
#include "platform/vpn_preferences.h"
#include "protocol/extension_contract.h"
#include "records/clock.h"
#include "text/localized.h"
#include "vpn/vpn.h"

#include <QPointer>
#include <QTimeZone>
#include <QTimer>

VPN::~VPN()
{
    // The liveness task resumes inside this call, finds its token cancelled and ends.
    if (watch) watch->cancel();
}

void VPN::updateWatch()
{
    if (state == TunnelStatus::Connected) {
        if (watch || leaving) return;
        if (!verdictState) {
            publishAnswer(ConnectionState::connecting);
            verdictText.clear();
        }
        watch = CancelToken();
        // Started from the event loop, never inside the status change that asked for it.
        QTimer::singleShot(0, this, [this, own = *watch] { detach(liveness(own)); });
        return;
    }
    if (watch) watch->cancel();
    watch.reset();
    publishAnswer(std::nullopt);
    setLastHandshake(std::nullopt);
    setEngine(QString());
    leaving = false;
    if (state == TunnelStatus::Connecting) verdictText.clear();
}

bool VPN::shouldWatch(const CancelToken &own) const
{
    return !own.cancelled() && state == TunnelStatus::Connected && !leaving;
}

QCoro::Task<> VPN::liveness(CancelToken own)
{
    using namespace ConnectionRule;
    QPointer self(this);
    // The server has answered once: from then on it is asked less often, and
    // only a status report judges it again.
    bool confirmed = false;
    for (;;) {
        if (!self || !shouldWatch(own)) co_return;
        const Reading result = co_await reading(own);
        if (!self || !shouldWatch(own)) co_return;

        const QDateTime now = platform.clock.now();
        const auto connection = manager ? manager->connection() : nullptr;
        const auto since = connection ? connection->connectedDate() : std::nullopt;
        if (const auto *report = std::get_if<Report>(&result)) {
            if (!report->engine.isEmpty()) setEngine(report->engine);
            if (report->handshakeAt)
                setLastHandshake(QDateTime::fromSecsSinceEpoch(*report->handshakeAt, QTimeZone::utc()));
        }
        const Verdict judged = ConnectionRule::verdict(result,
            { .up = std::chrono::seconds(since ? since->secsTo(now) : 0),
                .now = now.toSecsSinceEpoch(),
                .confirmed = confirmed,
                .last = verdictState,
                .onDemand = manager && manager->onDemandEnabled });
        ConnectionState verdict = judged.state;
        if (judged.recheck) {
            // Automatic connection may have been switched on elsewhere since the
            // entry was loaded.
            const auto current = manager;
            if (current) {
                try {
                    co_await platform.preferences.load(current);
                } catch (...) {
                }
            }
            if (!self || !shouldWatch(own)) co_return;
            verdict = current && current->onDemandEnabled ? ConnectionState::unanswered
                                                          : ConnectionState::stopped;
        }

        // Once confirmed, a reading that changes nothing is not published.
        publishAnswer(verdict, !confirmed);
        if (verdict == ConnectionState::stopped) {
            verdictText = localizedIn(platform.language, "Сервер не отвечает. Выберите другой сервер.");
            setProblem(verdictText);
            if (watch == own) watch.reset();
            halt(StopReason::unanswered);
            co_return;
        }
        // Watched for as long as the tunnel is up: a server may go silent later.
        if (verdict == ConnectionState::connected) confirmed = true;
        co_await pause(own, confirmed ? timing.watchPause : timing.livenessPause);
    }
}

QCoro::Task<> VPN::pause(CancelToken own, std::chrono::milliseconds length)
{
    return pauseFor(length, std::move(own));
}

QCoro::Task<ConnectionRule::Reading> VPN::reading(CancelToken own)
{
    using namespace ConnectionRule;
    const auto connection = manager ? manager->connection() : nullptr;
    if (!connection || !connection->isProviderSession()) co_return Silent {};

    // The first of the reply, a failed send and the time-out wins.
    auto reply = std::make_shared<OneShot<Reading>>();
    const auto failure = connection->sendProviderMessage(ExtensionContract::statusRequest(),
        [reply](std::optional<QByteArray> data) { reply->finish(parse(replyText(data))); });
    if (failure) reply->finish(Silent {});
    QTimer::singleShot(
        timing.statusTimeout, QCoreApplication::instance(), [reply] { reply->finish(Silent {}); });
    // Cancelled, its answer would be dropped anyway; the watch ends at once,
    // also when the VPN goes.
    const auto wake = own.onCancel([reply] { reply->finishHere(Silent {}); });
    const Reading result = co_await *reply;
    co_return result;
}

void VPN::requestLog()
{
    const auto connection = manager ? manager->connection() : nullptr;
    if (!connection || !connection->isProviderSession()) return;
    QPointer self(this);
    const auto failure = connection->sendProviderMessage(
        ExtensionContract::diagnosticsRequest(), [self](std::optional<QByteArray> data) {
            // The reply may come on any thread; the text is made and set on the main one.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, text = ConnectionRule::replyText(data)] {
                    if (self)
                        self->setLog(
                            text ? *text : localizedIn(self->platform.language, "Расширение не ответило."));
                },
                Qt::QueuedConnection);
        });
    if (failure) setLog(localizedIn(platform.language, "Диагностика: %@", failure->description));
}
