#include "platform/linux/os_release.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QMap>
#include <optional>

namespace {

QString fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(64 * 1024));
}

// KEY=VALUE lines; values may be quoted, with backslash escapes inside quotes.
QMap<QString, QString> assignments(const QString &text)
{
    QMap<QString, QString> values;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        QString value = line.mid(equals + 1);
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
            && value.back() == value.front()) {
            const bool escapes = value.front() == u'"';
            value = value.mid(1, value.size() - 2);
            if (escapes) {
                QString plain;
                for (qsizetype i = 0; i < value.size(); ++i) {
                    if (value[i] == u'\\' && i + 1 < value.size()) ++i;
                    plain += value[i];
                }
                value = plain;
            }
        }
        values.insert(line.left(equals), value.trimmed());
    }
    return values;
}

QString dmi(const QString &root, const char *field)
{
    return fileText(root + QStringLiteral("/sys/class/dmi/id/") + QLatin1String(field)).trimmed();
}

} // namespace

QString OsRelease::distribution(const QString &root)
{
    QString text = fileText(root + QStringLiteral("/etc/os-release"));
    if (text.isEmpty()) text = fileText(root + QStringLiteral("/usr/lib/os-release"));
    const auto values = assignments(text);
    const QString name = values.value(QStringLiteral("NAME"));
    const QString version = values.value(QStringLiteral("VERSION_ID"));
    if (!name.isEmpty() && !version.isEmpty()) return name + u' ' + version;
    const QString pretty = values.value(QStringLiteral("PRETTY_NAME"));
    return pretty.isEmpty() ? name : pretty;
}

OsRelease::Hostnamed OsRelease::askHostnamed()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return {};
    const auto property = [&](const char *name) {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.hostname1"),
            QStringLiteral("/org/freedesktop/hostname1"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.hostname1") << QLatin1String(name);
        const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QString();
        return reply.arguments().first().value<QDBusVariant>().variant().toString().trimmed();
    };
    return { property("HardwareVendor"), property("HardwareModel"), property("Chassis") };
}

OsRelease::Hardware OsRelease::hardware(const QString &root, const AskHostnamed &ask)
{
    Hardware found { dmi(root, "sys_vendor"), dmi(root, "product_name") };
    if (!found.manufacturer.isEmpty() && !found.model.isEmpty()) return found;
    const Hostnamed hostnamed = ask ? ask() : Hostnamed {};
    if (found.manufacturer.isEmpty()) found.manufacturer = hostnamed.vendor;
    if (found.model.isEmpty()) found.model = hostnamed.model.isEmpty() ? hostnamed.chassis : hostnamed.model;
    return found;
}
