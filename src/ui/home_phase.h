#pragma once

#include "app/controller.h"
#include "ui/phase_pacing.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class Clock;

// The home screen's phase: follows the controller and the VPN, paces the
// change through PhasePacing, and says what the connect button shows.
class HomePhase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Controller *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(int shown READ shownValue NOTIFY shownChanged)
    // Shown as on: the accent colour and the glow.
    Q_PROPERTY(bool connected READ connected NOTIFY shownChanged)
    // The connect button: on (connected or unanswered) and busy (a change under way).
    Q_PROPERTY(bool on READ on NOTIFY shownChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY shownChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    explicit HomePhase(QObject *parent = nullptr);
    HomePhase(Controller *controller, const Clock &clock, QObject *parent = nullptr);

    Controller *controller() const { return controller_; }
    void setController(Controller *controller);

    Phase shown() const { return pacing.shown(); }
    int shownValue() const { return int(pacing.shown()); }
    bool connected() const { return shown() == Phase::on; }
    bool on() const { return shown() == Phase::on || shown() == Phase::unanswered; }
    bool busy() const { return shown() == Phase::connecting || shown() == Phase::disconnecting; }
    QString text() const;
    // Whether a paced step is waiting for its time.
    bool pacingPending() const { return timer.isActive(); }

    static QString phaseText(Phase phase);

signals:
    void controllerChanged();
    void shownChanged();
    void textChanged();

private:
    PhaseInputs inputs() const;
    void inputsChanged();
    void sync();
    void resume();
    void schedule(std::optional<QDateTime> due);
    void publish(Phase before);

    const Clock &clock;
    QPointer<Controller> controller_;
    QList<QMetaObject::Connection> watches;
    PhasePacing pacing;
    Phase lastWanted = Phase::off;
    bool lastRestored = false;
    QTimer timer;
};
