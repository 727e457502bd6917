#include "platform/linux/os_release.h"
#include "platform/system_info.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/utsname.h>

namespace {

// The DMI tables describe the machine (world-readable); virtual machines and
// boards without them leave it to hostnamed. Read once, when first asked.
const OsRelease::Hardware &hardware()
{
    static const OsRelease::Hardware found
        = OsRelease::hardware(QStringLiteral("/"), OsRelease::askHostnamed);
    return found;
}

class LinuxSystemInfo final : public SystemInfo {
public:
    QString bundleIdentifier() const override { return QStringLiteral("org.pelno.Pelno"); }
    // The product's name, the same for every program of it: the build's
    // display name, else "Pelno".
    QString displayName() const override
    {
        static const QString name = [] {
            const QString configured = QStringLiteral(PELNO_DISPLAY_NAME).trimmed();
            return configured.isEmpty() ? QStringLiteral("Pelno") : configured;
        }();
        return name;
    }
    QString shortVersion() const override { return QStringLiteral(PELNO_VERSION); }
    QString bundlePath() const override
    {
        return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    }
    // Any copy counts as installed, a symlinked one or one under another
    // prefix alike: the tunnel service itself decides who may use it (root
    // and the group pelno), and says so when it is absent or refuses.
    QString installedLocationPrefix() const override { return QStringLiteral("/"); }
    QUrl extensionSettingsAddress() const override
    {
        return QUrl::fromLocalFile(
            QStringLiteral(PELNO_INSTALL_PREFIX "/share/doc/pelno/tunnel-service.txt"));
    }
    QString platform() const override { return QStringLiteral("linux"); }
    QString manufacturer() const override { return hardware().manufacturer; }
    QString model() const override { return hardware().model; }
    QString osName() const override { return QStringLiteral("Linux"); }
    Version osVersion() const override
    {
        utsname name {};
        if (uname(&name) != 0) return {};
        // "6.1.0-18-amd64" -> 6.1.0; a missing patch number is 0.
        static const QRegularExpression pattern(QStringLiteral(R"(^(\d+)(?:\.(\d+))?(?:\.(\d+))?)"));
        const auto match = pattern.match(QString::fromUtf8(name.release));
        if (!match.hasMatch()) return {};
        return { match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt() };
    }
    // The distribution and its version ("Debian GNU/Linux 12"); the kernel's without os-release.
    QString osDescription() const override
    {
        static const QString distribution = OsRelease::distribution(QStringLiteral("/"));
        return distribution.isEmpty() ? SystemInfo::osDescription() : distribution;
    }
};

} // namespace

const SystemInfo &SystemInfo::current()
{
    static const LinuxSystemInfo info;
    return info;
}
