#pragma once

#include "records/saved.h"

#include <QString>
#include <QUrl>

// Where the requests of a subscription go, and how a subscription is named in messages.
namespace ServiceEndpoints {

// The base with a path appended after a "/" separator; scheme, host and port stay.
QUrl appending(const QUrl &base, const QString &path);

QUrl registration(const QUrl &link);
QUrl profile(const QUrl &origin);
QUrl connection(const QUrl &origin, const QString &serverId);

// The SHA-256 digest of the link's decoded path, as 64 lower-case hex digits.
QString linkFingerprint(const QString &path);

// The profile's title, else the service's host, else a generic name.
QString displayTitle(const SubscriptionEntry &entry);

} // namespace ServiceEndpoints
