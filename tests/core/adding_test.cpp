#include "lifecycle_support.h"
#include "support/store_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Endpoint = SubscriptionService::Endpoint;
using Answer = SubscriptionService::Answer;

// A complete own configuration; `n` makes each one different.
QString ownConfig(int n)
{
    return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.0.0.%2/32\n\n[Peer]\nPublicKey = %3\n"
                          "Endpoint = 203.0.113.%2:51820\nAllowedIPs = 0.0.0.0/0\n")
        .arg(QString::fromLatin1(QByteArray(32, char('a' + n)).toBase64()))
        .arg(n)
        .arg(QString::fromLatin1(QByteArray(32, char('A' + n)).toBase64()));
}

QString localID(const Direct &profile)
{
    return QStringLiteral("local:") + profile.id.toString(QUuid::WithoutBraces).toUpper();
}

class Adding : public Lifecycle {
protected:
    bool addReturning(const QString &text)
    {
        const auto outcome = awaitTask(model->add(text, QStringLiteral("Мой сервер")));
        EXPECT_TRUE(outcome.value.has_value());
        return outcome.value.value_or(false);
    }
};

TEST_F(Adding, OwnProfilesAreAppendedOnceAndTheNewOneSelected)
{
    EXPECT_TRUE(addReturning(QStringLiteral("\n ") + ownConfig(1) + QStringLiteral("  \n")));
    ASSERT_EQ(model->saved().direct.size(), 1);
    const Direct first = model->saved().direct[0];
    EXPECT_EQ(first.name, QStringLiteral("Мой сервер"));
    EXPECT_EQ(model->saved().selected, localID(first));
    EXPECT_EQ(model->message(), QString());

    EXPECT_TRUE(addReturning(ownConfig(2)));
    ASSERT_EQ(model->saved().direct.size(), 2);
    EXPECT_EQ(model->saved().selected, localID(model->saved().direct[1]));

    model->select(localID(first));
    settled(*model);
    EXPECT_TRUE(addReturning(ownConfig(2)));
    EXPECT_EQ(model->saved().direct.size(), 2);
    EXPECT_EQ(model->saved().selected, localID(first));
    EXPECT_EQ(model->message(), QStringLiteral("Этот профиль уже добавлен."));
}

TEST_F(Adding, LinksGoToTheServiceAndEverythingElseIsAProfile)
{
    const QString bare = service.link(codeA).mid(int(qstrlen("https://")));
    struct Case {
        QString text;
        bool stored;
        bool asksService;
        const char *message; // nullptr: any message from reading profile text
    };
    const Case cases[] = {
        { QStringLiteral("HTTPS://") + bare, false, false, nullptr },
        { QStringLiteral("http://") + bare, false, false, "Ссылка подписки должна начинаться с https://" },
        { QStringLiteral("not a profile"), false, false, nullptr },
        { QStringLiteral("AWG://ADD/") + bare, true, true, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.text));
        const auto requests = service.requests(Endpoint::registration).size();
        model->setMessage(QString());
        EXPECT_EQ(addReturning(c.text), c.stored);
        EXPECT_EQ(service.requests(Endpoint::registration).size() > requests, c.asksService);
        if (c.message)
            EXPECT_EQ(model->message(), QString::fromUtf8(c.message));
        else
            EXPECT_FALSE(model->message().isEmpty());
        EXPECT_FALSE(model->busy());
    }
    EXPECT_EQ(model->saved().subscriptions.size(), 1);
    EXPECT_TRUE(model->saved().direct.isEmpty());
}

TEST_F(Adding, ASecondAddWhileTheFirstWaitsReturnsAtOnce)
{
    service.https().setHanging(true);
    auto first = model->add(service.link(codeA), QString());
    EXPECT_TRUE(model->busy());
    model->setMessage(QStringLiteral("unchanged"));
    const auto second = awaitTask(model->add(ownConfig(1), QString()));
    EXPECT_EQ(second.value, false);
    EXPECT_EQ(model->message(), QStringLiteral("unchanged"));
    EXPECT_TRUE(model->saved().direct.isEmpty());
    service.https().setHanging(false);
    EXPECT_EQ(awaitTask(std::move(first)).value, true);
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->saved().subscriptions.size(), 1);
}

TEST_F(Adding, AFailedWriteStoresNothing)
{
    // The device identity is stored by a first attempt the service turns down.
    service.answer(Endpoint::registration, Answer::error(429, QStringLiteral("rate_limited")), 1);
    EXPECT_FALSE(addReturning(service.link(codeA)));
    const Saved before = model->saved();
    ASSERT_TRUE(before.pendingKey.has_value());

    keychain.updateFailure = FakeKeychain::unavailable();
    keychain.addFailure = FakeKeychain::unavailable();
    for (const QString &text : { service.link(codeA), ownConfig(1) }) {
        model->setMessage(QString());
        EXPECT_FALSE(addReturning(text));
        EXPECT_EQ(model->message(), QStringLiteral("Не удалось сохранить профиль в связку ключей."));
        EXPECT_EQ(model->saved(), before);
        EXPECT_EQ(Saved::decode(keychain.items.first()).value(), before);
    }
    EXPECT_EQ(service.devices().size(), 1); // the service bound the key; the next add offers it again
}

TEST_F(Adding, OpeningFilesAndLinksOffersThem)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    };
    const QByteArray limit(1024 * 1024, 'x');

    model->open(write(QStringLiteral("home.v2.conf"), limit));
    ASSERT_TRUE(model->incoming().has_value());
    EXPECT_EQ(model->incoming()->name, QStringLiteral("home.v2"));
    EXPECT_EQ(model->incoming()->text.size(), limit.size());
    const QUuid firstOffer = model->incoming()->id;

    model->open(write(QStringLiteral("Дом.conf"), ownConfig(1).toUtf8()));
    ASSERT_TRUE(model->incoming().has_value());
    EXPECT_EQ(model->incoming()->name, QStringLiteral("Дом"));
    EXPECT_EQ(model->incoming()->text, ownConfig(1));
    EXPECT_NE(model->incoming()->id, firstOffer);

    for (const QUrl &unreadable : { write(QStringLiteral("big.conf"), limit + 'x'),
             write(QStringLiteral("latin1.conf"), QByteArray("Name = \xe9t\xe9")),
             QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.conf"))) }) {
        model->setIncoming(std::nullopt);
        model->setMessage(QString());
        model->open(unreadable);
        EXPECT_FALSE(model->incoming().has_value()) << qPrintable(unreadable.toString());
        EXPECT_EQ(model->message(), QStringLiteral("Не удалось прочитать файл."));
    }

    model->setMessage(QString());
    const QUrl deepLink(QStringLiteral("pelno://add/vpn.example.com/s/") + codeA);
    model->open(deepLink);
    ASSERT_TRUE(model->incoming().has_value());
    EXPECT_EQ(model->incoming()->text, deepLink.toString());
    EXPECT_EQ(model->incoming()->name, QStringLiteral("Мой сервер"));

    model->setIncoming(std::nullopt);
    model->open(QUrl(QStringLiteral("https://vpn.example.com/s/") + codeA));
    model->open(QUrl(QStringLiteral("mailto:someone@example.com")));
    EXPECT_FALSE(model->incoming().has_value());
    EXPECT_EQ(model->message(), QString());
}

} // namespace
