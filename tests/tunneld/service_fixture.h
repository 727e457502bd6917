#pragma once

#include "platform/linux/tunnel_client.h"
#include "records/clock.h"
#include "tunneld/service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Keys made for these tests only.
inline const QString clientPrivateKey = QStringLiteral("YMSyZYmlDhvfNu8x7xKGbDtc3VLT+ARq1m/Cd0+7gUE=");
inline const QString serverPublicKey = QStringLiteral("qMmRi6vHcxZ83l3uBPw4XiaRxCMO0YyWizFEFlkvpG8=");
inline const QString presharedKey = QStringLiteral("UItssU2tn8/Z+iFlTLEPqmXDPxzHd0V2Hpxl7mAFfVA=");

class FixedClock : public Clock {
public:
    QDateTime instant = QDateTime(QDate(2026, 12, 20), QTime(12, 0), Qt::UTC);
    QDateTime now() const override { return instant; }
};

// The service in this process on a socket in a temporary folder, with the
// system's programs replaced by fakes that record what they were asked.
class ServiceFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void startService();
    QJsonObject call(const QString &op, QJsonObject arguments = {});
    QString saveConfiguration(const QString &lang = QStringLiteral("en"), bool excludeLocal = false);
    static QString secret(const QString &config, QStringList exclude = {});
    static QString fullTunnelConfig();
    QJsonObject start(const QString &identifier, const QString &config, QStringList exclude = {});
    QStringList ipCommands() const; // every call of the fake ip, in order
    QStringList lines(const QString &name) const;
    QByteArray message(const QByteArray &data);
    QString path(const QString &name) const { return dir.filePath(name); }
    QByteArray readFile(const QString &name) const;

    QTemporaryDir dir;
    ServiceSettings settings;
    FixedClock clock;
    std::unique_ptr<TunnelService> service;
    std::unique_ptr<TunnelClient> client;
    QList<QJsonObject> events;
    QStringList notices; // what the service logged
};
