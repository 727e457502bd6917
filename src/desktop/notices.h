#pragma once

#include "records/saved.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

class Controller;

// Desktop notifications for what happens while no window is looked at: the
// liveness watch stopped a silent tunnel, a subscription lapsed, or it has
// its last day. Each is said once per run of the program.
class Notices : public QObject {
    Q_OBJECT
public:
    // Title and body; desktop() sends them to the notification service on `bus`.
    using Show = std::function<void(const QString &title, const QString &body)>;
    static Show desktop(const QDBusConnection &bus);

    enum class Subscription { fine, lastDay, lapsed };
    // What a subscription's state calls for at `now`.
    static Subscription subscriptionNotice(const SubscriptionEntry &entry, const QDateTime &now);

    Notices(Controller &controller, Show show, QObject *parent = nullptr);

    // Looks at the subscriptions again; the store's changes call it.
    void checkSubscriptions();

private:
    void checkVerdict();

    Controller &controller;
    Show show;
    QHash<QUuid, Subscription> told;
    bool toldStop = false;
};
