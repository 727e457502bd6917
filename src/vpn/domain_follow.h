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
// changes (as the tunnel service tells it, or the system's reachability), and
// addresses not handed over yet go to the running tunnel: through it (the
// service's "routes" message), or kept out of it for a split of all but these
// ("exclude"). Addresses handed over once stay for the tunnel's life, so
// connections opened to them keep working.
class DomainFollow : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes interval { 5 };

    DomainFollow(VPN &vpn, Tuning::Sources sources);

    enum class Handover { through, keptOut };
    // Follows these names; `routed` are the networks their first addresses gave.
    void follow(QStringList names, QStringList routed, Handover how = Handover::through);
    void stop();
    bool following() const { return !names.isEmpty(); }
    bool refreshing() const { return busy; }
    // One round: resolve, hand over what is new. Also run by the timer.
    QCoro::Task<> refresh();

private:
    QCoro::Task<> round();
    void networkChanged();
    void watchReachability();

    VPN &vpn;
    const Tuning::Sources sources;
    QStringList names;
    QSet<QString> routed;
    Handover handover = Handover::through;
    QTimer timer;
    bool busy = false;
    bool again = false; // the network changed during a round: one more once it ends
    bool reachabilityWatched = false;
};
