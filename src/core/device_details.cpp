#include "core/device_details.h"

#include "text/grapheme.h"

QString DeviceDetails::model(const SystemInfo &system)
{
    return leadingCharacters(system.model(), modelLength);
}

QMap<QString, QString> DeviceDetails::body(
    const QString &publicKeyBase64, const QString &hwid, const QString &model, const SystemInfo &system)
{
    const QString osVersion = system.osDescription();
    return {
        { QStringLiteral("public_key"), publicKeyBase64 },
        { QStringLiteral("hwid"), hwid },
        { QStringLiteral("platform"), system.platform() },
        { QStringLiteral("manufacturer"), system.manufacturer() },
        { QStringLiteral("model"), leadingCharacters(model, modelLength) },
        { QStringLiteral("os_version"), leadingCharacters(osVersion, osVersionLength) },
    };
}
