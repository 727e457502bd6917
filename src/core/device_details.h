#pragma once

#include "platform/system_info.h"

#include <QMap>
#include <QString>

// The description of this device sent with a registration.
namespace DeviceDetails {

inline constexpr qsizetype modelLength = 160;
inline constexpr qsizetype osVersionLength = 80;

// The hardware model, cut to its length; empty when unreadable.
QString model(const SystemInfo &system);
// The six members of the registration body.
QMap<QString, QString> body(
    const QString &publicKeyBase64, const QString &hwid, const QString &model, const SystemInfo &system);

} // namespace DeviceDetails
