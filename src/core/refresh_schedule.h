#pragma once

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <optional>

// When the subscriptions are refreshed: the store's interval and the
// controller's pause between passes both come from here.
namespace RefreshSchedule {

// Subscriptions not refreshed for this long are refreshed on activation.
inline constexpr std::chrono::seconds staleAge { 300 };
// Without any subscription suggesting an interval.
inline constexpr std::chrono::seconds standard { 3600 };
// Subscriptions may suggest faster refreshes, but never below this.
inline constexpr std::chrono::seconds shortest { 900 };
// A stored record may hold any interval; a week is the most a service
// profile may ask for, and stays well within what a timer can hold.
inline constexpr std::chrono::seconds longest { 604800 };

// The seconds between refreshes for the smallest interval the subscriptions
// suggest (none: no suggestion).
inline qint64 interval(std::optional<qint64> suggested)
{
    if (!suggested) return standard.count();
    return std::max<qint64>(*suggested, shortest.count());
}

// The pause between two passes for a store's interval (none: no subscriptions).
inline std::chrono::seconds pause(std::optional<qint64> interval)
{
    return std::chrono::seconds(
        std::clamp<qint64>(interval.value_or(standard.count()), shortest.count(), longest.count()));
}

} // namespace RefreshSchedule
