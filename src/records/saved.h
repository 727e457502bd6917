#pragma once

#include "records/errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <expected>
#include <optional>

// The one persisted record and its members. All are plain values.

enum class SplitMode { off, only, except };

struct TunnelOptions {
    bool autoConnect = false;
    bool killSwitch = false;
    bool customDNS = false;
    QString dns = QStringLiteral("1.1.1.1, 1.0.0.1");
    SplitMode split = SplitMode::off;
    QStringList routes;
    bool operator==(const TunnelOptions &) const = default;
};

struct Direct {
    QUuid id;
    QString name;
    QString config;
    bool operator==(const Direct &) const = default;
};

struct SubscriptionInfo {
    QString title;
    qint64 expires_at = 0;
    std::optional<qint64> device_limit;
    std::optional<qint64> devices_used;
    std::optional<qint64> traffic_used;
    std::optional<qint64> traffic_limit;
    std::optional<qint64> update_interval;
    bool operator==(const SubscriptionInfo &) const = default;
};

struct NodeInfo {
    QString id;
    QString name;
    std::optional<QString> country;
    std::optional<QString> config;
    bool operator==(const NodeInfo &) const = default;
};

struct RemoteProfile {
    SubscriptionInfo subscription;
    QList<NodeInfo> servers;
    bool operator==(const RemoteProfile &) const = default;

    // The JSON object the service sends and the record stores; nothing when malformed.
    static std::optional<RemoteProfile> decode(const QJsonValue &value);
};

struct SubscriptionEntry {
    QUuid id;
    QUrl origin;
    QString token;
    QByteArray key;
    std::optional<QString> link;
    std::optional<RemoteProfile> profile;
    std::optional<QDateTime> refreshedAt;
    bool lapsed = false;
    std::optional<QString> lapseCode;
    bool operator==(const SubscriptionEntry &) const = default;

    // The expiry of the last profile, absent without one.
    std::optional<QDateTime> expiry() const;
    // Usable: not refused, with a profile that has not expired at `now`.
    bool active(const QDateTime &now) const;
    // Why the subscription cannot be used; absent when nothing to say.
    enum class Unusable { unknownDevice, accessDenied, trafficExhausted, expired };
    std::optional<Unusable> unusable(const QDateTime &now) const;
};

// Read only: the single binding of older versions.
struct LegacyBinding {
    QUrl origin;
    QString token;
    QByteArray key;
    bool operator==(const LegacyBinding &) const = default;
};

struct Saved {
    QList<Direct> direct;
    QList<SubscriptionEntry> subscriptions;
    std::optional<QByteArray> pendingKey;
    std::optional<QString> hwid;
    std::optional<QString> selected;
    TunnelOptions options;
    std::optional<QString> language;
    bool operator==(const Saved &) const = default;

    // Compact UTF-8 JSON.
    QByteArray encoded() const;

    enum class DecodeError { notJSON, notObject, invalidMember };
    static std::expected<Saved, DecodeError> decode(const QByteArray &json);
};

QString splitModeText(SplitMode mode);
std::optional<SplitMode> splitModeFromText(QStringView text);
