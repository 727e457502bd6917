#pragma once

#include "records/saved.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// Texts derived from one subscription for the screens. `now` is the caller's
// clock; every text is in the interface language.

// Whole days until a usable subscription expires (0 within the last day);
// nothing when it is lapsed, has no profile yet or has expired.
std::optional<qint64> daysLeft(const SubscriptionEntry &entry, const QDateTime &now);
// One line of state, as the settings list shows it.
QString summaryText(const SubscriptionEntry &entry, const QDateTime &now);
// Why the service refuses the device; nothing for other lapses.
std::optional<QString> refusalLabel(const SubscriptionEntry &entry);

namespace Badge {
Q_NAMESPACE
QML_ELEMENT
// The badge's colour, as QML binds it (Badge.Tone.Expiring): none, the
// palette's warning or its danger.
enum class Tone { None, Expiring, Unusable };
Q_ENUM_NS(Tone)
} // namespace Badge

// The badge on the home screen's server card.
struct SubscriptionBadge {
    using Tone = Badge::Tone;
    Tone tone = Tone::None;
    QString text;
    bool operator==(const SubscriptionBadge &) const = default;
};
SubscriptionBadge subscriptionBadge(const SubscriptionEntry &entry, const QDateTime &now);

// How long ago `then` was, in words ("yesterday", "5 minutes ago").
QString relativeText(const QDateTime &then, const QDateTime &now);

// Everything the details screen shows of one subscription.
struct SubscriptionFigures {
    struct Row {
        QString label;
        QString value;
        bool operator==(const Row &) const = default;
    };
    struct Server {
        QString flag;
        QString name;
        bool operator==(const Server &) const = default;
    };
    bool active = false;
    QString state; // "Активна", or why not
    std::optional<Row> validity; // with a profile only
    std::optional<QString> remaining; // while days are left
    std::optional<QString> devices;
    std::optional<QString> traffic;
    std::optional<QString> footer; // under the state rows
    QList<Server> servers;
    QString source; // the service's host
    QString refreshed;
    bool operator==(const SubscriptionFigures &) const = default;
};
SubscriptionFigures subscriptionFigures(const SubscriptionEntry &entry, const QDateTime &now);
