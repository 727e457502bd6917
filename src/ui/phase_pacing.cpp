/*
 * Derives the phase the VPN state asks for and paces the one on screen. When sync() or resume()
 * returns a time, the caller has to call resume() then, with the phase wanted at that moment; no
 * timer is held here.
 */
#include "ui/phase_pacing.h"

Phase wantedPhase(const PhaseInputs &inputs)
{
    // Preparation outranks the tunnel status, even before the state is restored.
    if (inputs.controllerPreparing || inputs.vpnPreparing) return Phase::connecting;
    if (!inputs.restored) return Phase::off;
    switch (inputs.status) {
    case TunnelStatus::Connecting:
    case TunnelStatus::Reasserting:
        return Phase::connecting;
    case TunnelStatus::Connected:
        if (inputs.answer == ConnectionState::connected) return Phase::on;
        if (inputs.answer == ConnectionState::unanswered) return Phase::unanswered;
        return Phase::connecting;
    case TunnelStatus::Disconnecting:
        return Phase::disconnecting;
    case TunnelStatus::Invalid:
    case TunnelStatus::Disconnected:
        break;
    }
    return Phase::off;
}

std::optional<QDateTime> PhasePacing::sync(Phase wanted, bool restored, const QDateTime &now)
{
    if (primed_) return resume(wanted, now);
    shown_ = wanted;
    primed_ = restored;
    return std::nullopt;
}

std::optional<QDateTime> PhasePacing::resume(Phase wanted, const QDateTime &now)
{
    // One phase per pass. From on to off, the first pass shows disconnecting and the second
    // returns now + 1200 ms; resume() then reaches off.
    while (wanted != shown_) {
        if ((shown_ == Phase::connecting || shown_ == Phase::disconnecting) && shownAt.isValid()) {
            const QDateTime due = shownAt.addMSecs(minimumShown.count());
            if (due > now) return due;
        }
        Phase next = wanted;
        if (shown_ == Phase::on && wanted == Phase::off) next = Phase::disconnecting;
        if (shown_ == Phase::off && wanted == Phase::on) next = Phase::connecting;
        shown_ = next;
        shownAt = now;
    }
    return std::nullopt;
}
