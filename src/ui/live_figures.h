#pragma once

#include "ui/home_phase.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <optional>

class Clock;
class VPN;

// "0:05:07": hours unpadded, minutes and seconds two digits; below zero is 0:00:00.
QString elapsedText(qint64 seconds);

// The engine's counters from the tunnel's status lines, summed over its peers.
struct TunnelCounters {
    std::optional<qint64> lastHandshake; // seconds since the epoch; absent before the first
    qint64 received = 0;
    qint64 sent = 0;
    bool operator==(const TunnelCounters &) const = default;
};
// Absent when the engine is not up or the text is of another form.
std::optional<TunnelCounters> readCounters(const QString &statusText);
QString handshakeText(const std::optional<qint64> &lastHandshake, const QDateTime &now);
QString trafficText(const TunnelCounters &counters);

// What the home screen shows under the phase while the tunnel is up: the time
// since it came up, ticking every second, and the engine's figures, asked for
// every two seconds. Nothing ticks while the window is hidden or the tunnel is
// not shown as connected.
class LiveFigures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HomePhase *phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool counting READ counting NOTIFY countingChanged)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString handshake READ handshake NOTIFY figuresChanged)
    Q_PROPERTY(QString traffic READ traffic NOTIFY figuresChanged)

public:
    static constexpr int figuresInterval = 2000; // ms

    // Times are read from the controller's clock, the one the tunnel's dates come from.
    explicit LiveFigures(QObject *parent = nullptr);

    HomePhase *phase() const { return phase_; }
    void setPhase(HomePhase *phase);
    bool visible() const { return visible_; }
    void setVisible(bool on);

    // The counter is shown (and, while visible, ticks).
    bool counting() const { return start.has_value(); }
    QString elapsed() const { return elapsed_; }
    QString handshake() const { return handshake_; }
    QString traffic() const { return traffic_; }
    // Whether a timer runs now.
    bool ticking() const { return tick.isActive() || poll.isActive(); }

signals:
    void phaseChanged();
    void visibleChanged();
    void countingChanged();
    void elapsedChanged();
    void figuresChanged();

private:
    VPN *vpn() const;
    QDateTime now() const;
    void watchVPN();
    void update();
    void showElapsed();
    void request();
    void take(quint64 request, std::optional<QByteArray> data);
    void setFigures(const QString &handshake, const QString &traffic);

    QPointer<HomePhase> phase_;
    QList<QMetaObject::Connection> watches;
    QMetaObject::Connection vpnWatch;
    bool visible_ = false;
    std::optional<QDateTime> start;
    QString elapsed_;
    QString handshake_;
    QString traffic_;
    std::optional<TunnelCounters> counters;
    QTimer tick;
    QTimer poll;
    quint64 requests = 0; // an answer to an older request is dropped
};
