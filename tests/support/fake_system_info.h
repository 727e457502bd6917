#pragma once

#include "platform/system_info.h"

// A system whose facts the test sets.
class FakeSystemInfo : public SystemInfo {
public:
    QString identifier = QStringLiteral("org.example.Pelno");
    QString name = QStringLiteral("Pelno");
    QString version = QStringLiteral("1.0");
    QString path = QStringLiteral("/opt/pelno/bin/pelno");
    QString prefix = QStringLiteral("/opt/pelno/");
    QUrl settingsAddress = QUrl(QStringLiteral("https://example.org/allow-tunnel"));
    QString platformName = QStringLiteral("linux");
    QString maker;
    QString machine;
    QString os = QStringLiteral("Linux");
    Version osRelease { 6, 1, 0 };

    QString bundleIdentifier() const override { return identifier; }
    QString displayName() const override { return name; }
    QString shortVersion() const override { return version; }
    QString bundlePath() const override { return path; }
    QString installedLocationPrefix() const override { return prefix; }
    QUrl extensionSettingsAddress() const override { return settingsAddress; }
    QString platform() const override { return platformName; }
    QString manufacturer() const override { return maker; }
    QString model() const override { return machine; }
    QString osName() const override { return os; }
    Version osVersion() const override { return osRelease; }
};
