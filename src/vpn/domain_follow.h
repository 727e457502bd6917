#pragma once

#include "tunnel/resolution.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <qcoro/qcorotask.h>

class VPN;

// Split tunnelling by domain names that follows their addresses: while the
// tunnel is up, the names are asked again every 5 minutes and when the network
// changes, and addresses not routed yet go to the running tunnel (the
// service's "routes" message). Addresses routed once stay for the tunnel's
// life, so connections opened to them keep working.
class DomainFollow : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes interval { 5 };

    DomainFollow(VPN &vpn, Tuning::Sources sources);

    // Follows these names; `routed` are the networks their first addresses gave.
    void follow(QStringList names, QStringList routed);
    void stop();
    bool following() const { return !names.isEmpty(); }
    // One round: resolve, hand over what is new. Also run by the timer.
    QCoro::Task<> refresh();

private:
    VPN &vpn;
    const Tuning::Sources sources;
    QStringList names;
    QSet<QString> routed;
    QTimer timer;
    bool busy = false;
};
