#include "core/device_details.h"
#include "platform/linux/os_release.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FakeSystem final : public SystemInfo {
public:
    QString modelText;
    QString vendor = QStringLiteral("LENOVO");
    QString name = QStringLiteral("Linux");
    Version version { 6, 1, 0 };

    QString bundleIdentifier() const override { return {}; }
    QString displayName() const override { return {}; }
    QString shortVersion() const override { return {}; }
    QString bundlePath() const override { return {}; }
    QString installedLocationPrefix() const override { return {}; }
    QUrl extensionSettingsAddress() const override { return {}; }
    QString platform() const override { return QStringLiteral("linux"); }
    QString manufacturer() const override { return vendor; }
    QString model() const override { return modelText; }
    QString osName() const override { return name; }
    Version osVersion() const override { return version; }
};

TEST(DeviceDetails, DescribesTheDevice)
{
    FakeSystem system;
    system.modelText = QStringLiteral("ThinkPad X1 Carbon Gen 11");
    const auto body = DeviceDetails::body(
        QStringLiteral("PUBLIC="), QStringLiteral("HWID"), DeviceDetails::model(system), system);
    const QMap<QString, QString> expected {
        { QStringLiteral("public_key"), QStringLiteral("PUBLIC=") },
        { QStringLiteral("hwid"), QStringLiteral("HWID") },
        { QStringLiteral("platform"), QStringLiteral("linux") },
        { QStringLiteral("manufacturer"), QStringLiteral("LENOVO") },
        { QStringLiteral("model"), QStringLiteral("ThinkPad X1 Carbon Gen 11") },
        { QStringLiteral("os_version"), QStringLiteral("Linux 6.1.0") },
    };
    EXPECT_EQ(body, expected);
}

TEST(DeviceDetails, CutsLongValuesAtWholeCharacters)
{
    struct Case {
        QString model;
        QString expected;
    };
    // "e" with a combining accent is one character of two code units.
    const QString accented = QStringLiteral("e\u0301");
    const Case cases[] = {
        { QString(), QString() },
        { QString(160, u'm'), QString(160, u'm') },
        { QString(161, u'm'), QString(160, u'm') },
        { accented.repeated(161), accented.repeated(160) },
    };
    for (const auto &c : cases) {
        FakeSystem system;
        system.modelText = c.model;
        EXPECT_EQ(DeviceDetails::model(system), c.expected) << c.model.size();
        EXPECT_EQ(DeviceDetails::body({}, {}, c.model, system).value(QStringLiteral("model")), c.expected);
    }

    FakeSystem system;
    system.name = QString(76, u'L');
    system.version = { 12, 3, 45 };
    EXPECT_EQ(DeviceDetails::body({}, {}, {}, system).value(QStringLiteral("os_version")),
        QString(76, u'L') + QStringLiteral(" 12."));
}

TEST(DeviceDetails, RunningSystemNamesItsDistribution)
{
    const auto body
        = DeviceDetails::body({}, {}, DeviceDetails::model(SystemInfo::current()), SystemInfo::current());
    EXPECT_EQ(body.value(QStringLiteral("platform")), QStringLiteral("linux"));
    const QString expected = OsRelease::distribution(QStringLiteral("/"));
    if (expected.isEmpty())
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Linux \d+\.\d+\.\d+$)"))
                        .match(body.value(QStringLiteral("os_version")))
                        .hasMatch())
            << qPrintable(body.value(QStringLiteral("os_version")));
    else
        EXPECT_EQ(body.value(QStringLiteral("os_version")), expected);
}

class FakeRoot : public testing::Test {
protected:
    void put(const QString &path, const QByteArray &content)
    {
        const QString full = root.filePath(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString path() const { return root.path(); }
    QTemporaryDir root;
};

TEST_F(FakeRoot, TheDistributionComesFromOsRelease)
{
    EXPECT_EQ(OsRelease::distribution(path()), QString()) << "nothing to name";
    put("usr/lib/os-release", "NAME=Fallback\nVERSION_ID=1\n");
    EXPECT_EQ(OsRelease::distribution(path()), QStringLiteral("Fallback 1"));
    put("etc/os-release",
        "# comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID=\"12\"\nID=debian\n");
    EXPECT_EQ(OsRelease::distribution(path()), QStringLiteral("Debian GNU/Linux 12"));
    put("etc/os-release", "PRETTY_NAME='Arch Linux'\nNAME=\"Arch \\\"Rolling\\\"\"\n");
    EXPECT_EQ(OsRelease::distribution(path()), QStringLiteral("Arch Linux")) << "no version: the pretty name";
}

TEST_F(FakeRoot, MakerAndModelFallBackToHostnamedOnlyWhereDmiIsSilent)
{
    int asked = 0;
    const OsRelease::Hostnamed answer { QStringLiteral("QEMU"), QString(), QStringLiteral("vm") };
    const auto ask = [&] {
        ++asked;
        return answer;
    };
    EXPECT_EQ(OsRelease::hardware(path(), ask),
        (OsRelease::Hardware { QStringLiteral("QEMU"), QStringLiteral("vm") }))
        << "no model: the chassis";
    put("sys/class/dmi/id/product_name", "ThinkPad X1\n");
    EXPECT_EQ(OsRelease::hardware(path(), ask),
        (OsRelease::Hardware { QStringLiteral("QEMU"), QStringLiteral("ThinkPad X1") }));
    put("sys/class/dmi/id/sys_vendor", "LENOVO\n");
    asked = 0;
    EXPECT_EQ(OsRelease::hardware(path(), ask),
        (OsRelease::Hardware { QStringLiteral("LENOVO"), QStringLiteral("ThinkPad X1") }));
    EXPECT_EQ(asked, 0) << "hostnamed is not asked when the tables answer";
    EXPECT_EQ(OsRelease::hardware(QStringLiteral("/nonexistent-root"), {}), OsRelease::Hardware {});
}

} // namespace
