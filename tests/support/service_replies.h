#pragma once

#include <QJsonObject>
#include <QString>

// The identifier the tunnel service gave a configuration, from its answer to
// a save; empty when it refused the save.
inline QString savedIdentifier(const QJsonObject &reply)
{
    return reply.value(QLatin1String("configuration"))
        .toObject()
        .value(QLatin1String("identifier"))
        .toString();
}
