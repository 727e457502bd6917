#include "app/brand.h"

QString appDisplayName()
{
    static const QString name = [] {
        const QString configured = QStringLiteral(PELNO_DISPLAY_NAME).trimmed();
        return configured.isEmpty() ? QStringLiteral("Pelno") : configured;
    }();
    return name;
}
