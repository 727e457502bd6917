/*
 * Turns the state of a controller and its VPN into the phase shown on the connect button. Their
 * signals lead to inputsChanged(), which goes on to sync() only when the wanted phase or the
 * restored flag differs from the last one seen. The pacing takes that wish and may answer with a
 * time for its next step; the timer then calls resume(). Both paths end in publish(), which
 * signals only if the shown phase moved.
 */
#include "ui/home_phase.h"

#include "app/controller.h"
#include "records/clock.h"
#include "text/formatters.h"
#include "text/localized.h"

HomePhase::HomePhase(QObject *parent)
    : HomePhase(nullptr, Clock::system(), parent)
{
}

// The clock is kept by reference, so it must outlive this object.
HomePhase::HomePhase(Controller *controller, const Clock &clock, QObject *parent)
    : QObject(parent)
    , clock(clock)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &HomePhase::resume);
    setController(controller);
}

void HomePhase::setController(Controller *controller)
{
    if (controller == controller_) return;
    for (const auto &watch : watches)
        disconnect(watch);
    watches.clear();
    timer.stop();
    controller_ = controller;
    if (controller) {
        Model &model = controller->model();
        VPN &vpn = controller->vpn();
        watches << connect(controller, &Controller::preparingChanged, this, &HomePhase::inputsChanged)
                << connect(&vpn, &VPN::preparingChanged, this, &HomePhase::inputsChanged)
                << connect(&vpn, &VPN::restoredChanged, this, &HomePhase::inputsChanged)
                << connect(&vpn, &VPN::stateChanged, this, &HomePhase::inputsChanged)
                << connect(&model, &Model::languageChanged, this, &HomePhase::textChanged);
        // Recorded before sync(), so the next signal is compared with what the pacing has already
        // been given.
        const PhaseInputs now = inputs();
        lastWanted = wantedPhase(now);
        lastRestored = now.restored;
        sync(); // the view came on screen
    }
    emit controllerChanged();
    emit textChanged();
}

QString HomePhase::phaseText(Phase phase)
{
    switch (phase) {
    case Phase::off:
        return localized("Отключено");
    case Phase::connecting:
        return localized("Подключение…");
    case Phase::on:
        return localized("Подключено");
    case Phase::unanswered:
        return localized("Сервер не отвечает");
    case Phase::disconnecting:
        return localized("Отключение…");
    }
    return {};
}

QString HomePhase::text() const
{
    return phaseText(shown());
}

PhaseInputs HomePhase::inputs() const
{
    // The QPointer turns null when the controller is destroyed, so a late timer gets default
    // inputs, not a dangling reference.
    if (!controller_) return {};
    const VPN &vpn = controller_->vpn();
    return { controller_->preparing(), vpn.preparing(), vpn.restored(), vpn.status(), vpn.answer() };
}

void HomePhase::inputsChanged()
{
    const PhaseInputs now = inputs();
    const Phase wanted = wantedPhase(now);
    // A signal that changes neither value must stop here, as sync() would cancel a step still
    // waiting.
    if (wanted == lastWanted && now.restored == lastRestored) return;
    lastWanted = wanted;
    lastRestored = now.restored;
    sync();
}

void HomePhase::sync()
{
    timer.stop(); // a newer sync replaces the running pacing
    const Phase before = shown();
    const PhaseInputs now = inputs();
    schedule(pacing.sync(wantedPhase(now), now.restored, clock.now()));
    publish(before);
}

void HomePhase::resume()
{
    const Phase before = shown();
    // Inputs are read afresh, since the wish may have changed during the wait.
    schedule(pacing.resume(wantedPhase(inputs()), clock.now()));
    publish(before);
}

void HomePhase::schedule(std::optional<QDateTime> due)
{
    if (!due) return;
    // A due time already past gives a negative span, say -30, which becomes 1 ms.
    timer.start(int(std::max<qint64>(1, clock.now().msecsTo(*due))));
}

void HomePhase::publish(Phase before)
{
    if (shown() == before) return;
    emit shownChanged();
    emit textChanged();
}
