#pragma once

// The namespace pair of netns_pair.h as a test fixture, with a client of the
// service already connected.
#include "platform/linux/tunnel_client.h"
#include "support/netns_pair.h"
#include "support/service_replies.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <unistd.h>

// One line after the other from a blocking socket, for a child process that
// cannot use the event loop.
inline QByteArray readLine(int fd)
{
    QByteArray line;
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

class NetnsFixture : public testing::Test, protected NetnsPair {
protected:
    NetnsFixture()
        : NetnsPair({ .namespacePrefix = "pelno-",
            .interfacePrefix = "pw",
            .underlay = "10.231.0",
            .tunnel = "10.232.0",
            .presharedKey = true })
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The second user of the isolation test must reach the socket inside.
        chmod(QFile::encodeName(dir.path()).constData(), 0755);
        bringUp(dir.path());
        if (IsSkipped() || HasFatalFailure()) return;
        openClient();
    }

    void TearDown() override
    {
        client.reset();
        takeDown();
    }

    void startService(const QStringList &extra)
    {
        client.reset();
        ASSERT_NO_FATAL_FAILURE(NetnsPair::startService(extra));
        openClient();
    }

    // The service may still be starting: try until its socket answers.
    void openClient()
    {
        client = std::make_unique<TunnelClient>();
        for (int i = 0; i < 100 && !QCoro::waitFor(client->open(socketPath)); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(client->isOpen());
    }

    QJsonObject call(const QString &op, const QJsonObject &arguments = {})
    {
        return QCoro::waitFor(client->call(op, arguments)).value_or(QJsonObject {});
    }

    QString save()
    {
        const QJsonObject configuration {
            { "providerConfiguration", QJsonObject { { "profile", "local:1" }, { "lang", "en" } } },
            { "excludeLocalNetworks", true },
        };
        return savedIdentifier(call("save", { { "configuration", configuration } }));
    }

    QString secret(const QString &extraInterfaceLines = {}) const
    {
        const QString config
            = QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.232.0.2/32\nDNS = 10.232.0.1\n%2\n"
                             "[Peer]\nPublicKey = %3\nPresharedKey = %4\nEndpoint = 10.231.0.1:51820\n"
                             "AllowedIPs = 0.0.0.0/0\nPersistentKeepalive = 25\n")
                  .arg(QString::fromLatin1(clientKey), extraInterfaceLines, QString::fromLatin1(serverPublic),
                      QString::fromLatin1(psk));
        const QJsonObject object { { "profileID", "local:1" }, { "config", config },
            { "exclude", QJsonArray { "198.51.100.0/24" } } };
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    QJsonObject start(const QString &identifier, const QString &secretText)
    {
        return call("start",
            { { "identifier", identifier }, { "options", QJsonObject { { "secret", secretText } } } });
    }

    // Everything of the client namespace a tunnel may change.
    std::map<QString, QByteArray> snapshot()
    {
        std::map<QString, QByteArray> state;
        for (const QStringList &what : QList<QStringList> { { "-o", "link", "show" },
                 { "-4", "-o", "address", "show" }, { "-4", "route", "show", "table", "all" },
                 { "-4", "rule", "show" }, { "-6", "rule", "show" } })
            state[what.join(u' ')] = run("ip", QStringList { "-n", clientNs } + what).output;
        state["src_valid_mark"] = inClient({ "cat", "/proc/sys/net/ipv4/conf/all/src_valid_mark" }).output;
        QFile resolv(dir.filePath("resolv.conf"));
        state["resolv.conf"] = resolv.open(QIODevice::ReadOnly) ? resolv.readAll() : QByteArray("(missing)");
        return state;
    }

    QTemporaryDir dir;
    std::unique_ptr<TunnelClient> client;
};

inline void expectSameState(
    const std::map<QString, QByteArray> &before, const std::map<QString, QByteArray> &after)
{
    for (const auto &[what, text] : before)
        EXPECT_EQ(after.at(what), text) << qPrintable(what);
}
