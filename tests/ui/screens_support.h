#pragma once

#include "../core/store_support.h"
#include "core/model.h"
#include "support/await_task.h"
#include "support/fake_keychain.h"
#include "support/store_helpers.h"

#include <QProcess>
#include <QString>
#include <memory>

// A ready store on an empty in-memory keychain, on a Russian system.
class StoreTest : public RussianSystem {
protected:
    FakeKeychain keychain;
    TestClock clock;
    std::unique_ptr<Model> model;

    void SetUp() override
    {
        RussianSystem::SetUp();
        model = std::make_unique<Model>(keychain, clock, InterfaceLanguage::application());
        settled(*model);
        ASSERT_TRUE(model->ready());
    }
};

// A complete own configuration; `n` makes each one different.
inline QString ownConfig(int n)
{
    return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.0.0.%2/32\n\n[Peer]\nPublicKey = %3\n"
                          "Endpoint = 203.0.113.%2:51820\nAllowedIPs = 0.0.0.0/0\n")
        .arg(QString::fromLatin1(QByteArray(32, char('a' + n)).toBase64()))
        .arg(n)
        .arg(QString::fromLatin1(QByteArray(32, char('A' + n)).toBase64()));
}

// A PNG of a QR code holding the text, made by qrencode.
inline bool writeQrCode(const QString &path, const QString &text)
{
    QProcess qrencode;
    qrencode.start(QStringLiteral("qrencode"),
        { QStringLiteral("-s"), QStringLiteral("6"), QStringLiteral("-o"), path });
    if (!qrencode.waitForStarted()) return false;
    qrencode.write(text.toUtf8());
    qrencode.closeWriteChannel();
    return qrencode.waitForFinished() && qrencode.exitCode() == 0;
}
