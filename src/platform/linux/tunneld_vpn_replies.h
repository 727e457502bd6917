#pragma once

#include "platform/tunnel_connection.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// The service's socket and replies as this platform's errors and statuses.
namespace TunneldVpn {

std::optional<QString> deniedGroup(const QString &socketPath);
SystemError unreachableError(const QString &socketPath);
SystemError noReplyError();
SystemError serviceError(const QJsonObject &reply);
QJsonObject okReply(const std::optional<QJsonObject> &reply);

} // namespace TunneldVpn
