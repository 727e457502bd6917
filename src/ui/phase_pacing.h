#pragma once

#include "platform/tunnel_connection.h"
#include "vpn/connection_rule.h"

#include <QDateTime>
#include <chrono>
#include <optional>

// The phases the home screen shows, in this order.
enum class Phase { off, connecting, on, unanswered, disconnecting };

// What the phase on screen is derived from.
struct PhaseInputs {
    bool controllerPreparing = false;
    bool vpnPreparing = false;
    bool restored = false;
    TunnelStatus status = TunnelStatus::Invalid;
    std::optional<ConnectionState> answer;
    bool operator==(const PhaseInputs &) const = default;
};

// The phase the current state asks for.
Phase wantedPhase(const PhaseInputs &inputs);

// The phase on screen, a paced copy of the wanted one: connecting and
// disconnecting stay at least `minimumShown` and are never skipped, so quick
// changes do not flicker. Until the VPN state is restored it follows the
// wanted phase directly.
class PhasePacing {
public:
    static constexpr std::chrono::milliseconds minimumShown { 1200 };

    Phase shown() const { return shown_; }
    bool primed() const { return primed_; }

    // The wanted phase or the restored flag changed; a pending wake-up is void.
    // Returns when `resume` is due next, or nothing once the phase settled.
    std::optional<QDateTime> sync(Phase wanted, bool restored, const QDateTime &now);
    // The due time came.
    std::optional<QDateTime> resume(Phase wanted, const QDateTime &now);

private:
    Phase shown_ = Phase::off;
    QDateTime shownAt; // invalid: the distant past
    bool primed_ = false;
};
