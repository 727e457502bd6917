#pragma once

#include <QString>
#include <QUrl>

// Facts about this installation and machine that the product reads from the
// system. The real one reads them from the build and from Linux; tests make
// their own subclass.
class SystemInfo {
public:
    struct Version {
        int major = 0;
        int minor = 0;
        int patch = 0;
        bool operator==(const Version &) const = default;
    };

    virtual ~SystemInfo() = default;

    // The application's identifier; the tunnel service is known by it plus a suffix.
    virtual QString bundleIdentifier() const = 0;
    // The name shown to the user; "Pelno" when none is set.
    virtual QString displayName() const = 0;
    virtual QString shortVersion() const = 0;
    // Where the running program lives, symbolic links resolved.
    virtual QString bundlePath() const = 0;
    // The folder an installed program lives under, with a trailing slash.
    virtual QString installedLocationPrefix() const = 0;
    // The page that explains how to install and allow the tunnel service.
    virtual QUrl extensionSettingsAddress() const = 0;

    // Sent to the subscription service to describe this device.
    virtual QString platform() const = 0;
    virtual QString manufacturer() const = 0; // empty when unreadable
    virtual QString model() const = 0; // empty when unreadable
    virtual QString osName() const = 0;
    virtual Version osVersion() const = 0;
    // The system as the registration names it; by default the name and the
    // version's three numbers ("Linux 6.1.0").
    virtual QString osDescription() const
    {
        const Version version = osVersion();
        return QStringLiteral("%1 %2.%3.%4")
            .arg(osName())
            .arg(version.major)
            .arg(version.minor)
            .arg(version.patch);
    }

    // The running system's facts.
    static const SystemInfo &current();
};
