// One store, two programs: a running store (this process's Model, as the
// desktop program holds it) and pelnoctl in processes of their own, on both
// keychains.
#include "async/spin.h"
#include "cli/pelnoctl_support.h"
#include "core/model.h"
#include "support/keychain_backends.h"
#include "support/store_helpers.h"
#include "support/subscription_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

QString config(int n)
{
    return QStringLiteral("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n"
                          "Address = 10.9.0.%1/32\n\n[Peer]\n"
                          "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\n"
                          "Endpoint = 198.51.100.%1:51820\nAllowedIPs = 0.0.0.0/0\n")
        .arg(n);
}

QUuid uuid(int n)
{
    return QUuid(QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

QString localID(int n)
{
    return QStringLiteral("local:") + uuid(n).toString(QUuid::WithoutBraces).toUpper();
}

Saved own(std::initializer_list<int> numbers)
{
    Saved record;
    for (const int n : numbers)
        record.direct.append({ uuid(n), QStringLiteral("Свой %1").arg(n), config(n) });
    return record;
}

// Runs the event loop until the condition holds; the limit only ends a
// failing case, the bench measures how soon it holds.
bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit = 15s)
{
    return spinUntil(condition, limit);
}

QStringList names(const Saved &record)
{
    QStringList list;
    for (const Direct &direct : record.direct)
        list << direct.name;
    return list;
}

class SharedStore : public PelnoctlHome, public testing::WithParamInterface<Backend> {
protected:
    void SetUp() override
    {
        PelnoctlHome::SetUp();
        if (GetParam() == Backend::file) {
            keychain = std::make_unique<FileKeychain>(dataFolder());
            return;
        }
        if (const QString missing = PrivateKeyring::missingPrograms(); !missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.toStdString();
        QString failure;
        keyring = PrivateKeyring::shared(&failure);
        ASSERT_TRUE(keyring) << failure.toStdString();
        ASSERT_TRUE(QDir().mkpath(runtimeFolder()));
        secretService = true;
        keychain
            = std::make_unique<SecretServiceKeychain>(runtimeFolder() + QStringLiteral("/pelno-store.lock"));
        keychain->remove(Vault::service, Vault::account);
    }
    void TearDown() override
    {
        model.reset();
        if (keyring) keychain->remove(Vault::service, Vault::account);
    }

    void openStore(const Saved &record, Model::Timing timing = {})
    {
        model = std::make_unique<Model>(*keychain, Clock::system(), InterfaceLanguage::application(), timing);
        settled(*model);
        ASSERT_TRUE(model->ready()) << model->message().toStdString();
        ASSERT_TRUE(commitWhole(*model, record).has_value());
    }

    Saved stored() const
    {
        const auto record = Vault(*keychain).read();
        EXPECT_TRUE(record.has_value());
        return record.value_or(Saved {});
    }

    PrivateKeyring *keyring = nullptr;
    std::unique_ptr<Keychain> keychain;
    std::unique_ptr<Model> model;
};

TEST_P(SharedStore, AnAddInPelnoctlReachesTheRunningStoreAndSurvivesItsNextWrite)
{
    openStore(own({ 1 }));
    const Ran added = ru({ "add", config(2) });
    ASSERT_EQ(added.status, 0) << qPrintable(added.err);

    EXPECT_TRUE(eventually([&] { return model->saved().direct.size() == 2; }))
        << "the running store never saw the added server";
    model->setDirectName(uuid(1), QStringLiteral("Дача"));
    settled(*model);
    EXPECT_EQ(model->message(), QString());
    EXPECT_EQ(names(stored()), (QStringList { QStringLiteral("Дача"), QStringLiteral("Мой сервер") }));
    EXPECT_EQ(rows().size(), 2);
}

TEST_P(SharedStore, ARemoveInPelnoctlIsNotBroughtBackByTheRunningStore)
{
    openStore(own({ 1, 2 }));
    ASSERT_EQ(ru({ "remove", localID(2) }).status, 0);

    EXPECT_TRUE(eventually([&] { return model->saved().direct.size() == 1; }));
    model->select(localID(1));
    settled(*model);
    EXPECT_EQ(rows(), QStringList { localID(1) });
    EXPECT_EQ(stored().selected, localID(1));
}

// The running store adds a subscription whose service answers slowly; pelnoctl
// adds its own server while the registration waits for the answer.
TEST_P(SharedStore, TwoAddsAtOnceBothLand)
{
    SubscriptionService service;
    SubscriptionService::Subscription family;
    family.servers = { { QStringLiteral("1"), QStringLiteral("Амстердам"), QStringLiteral("nl"),
        QStringLiteral("[Interface]\nAddress = 10.8.0.2/32\n\n[Peer]\n"
                       "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\n"
                       "Endpoint = 203.0.113.1:51820\nAllowedIPs = 0.0.0.0/0\n") } };
    service.setSubscription(QStringLiteral("familyFamily0001"), family);
    service.https().setDelay(1500ms);
    openStore(own({ 1 }), Model::Timing { .request = 20s });

    auto adding = model->add(service.link(QStringLiteral("familyFamily0001")), QStringLiteral("Мой сервер"));
    ASSERT_TRUE(
        eventually([&] { return !service.requests(SubscriptionService::Endpoint::registration).isEmpty(); }));
    const Ran added = ru({ "add", config(2) });
    ASSERT_EQ(added.status, 0) << qPrintable(added.err);
    EXPECT_TRUE(QCoro::waitFor(std::move(adding))) << model->message().toStdString();
    EXPECT_EQ(model->message(), QString());

    const Saved record = stored();
    EXPECT_EQ(record.direct.size(), 2);
    EXPECT_EQ(record.subscriptions.size(), 1);
    EXPECT_TRUE(eventually([&] { return model->saved() == stored(); }));
    EXPECT_EQ(rows().size(), 3) << qPrintable(ru({ "list" }).out);
}

// The lock is what makes the two compose: pelnoctl waits while another
// program holds it, then changes what that program stored.
TEST_P(SharedStore, PelnoctlWaitsForTheLockAndChangesWhatTheHolderStored)
{
    ASSERT_TRUE(Vault(*keychain).write(own({ 1 })).has_value());
    auto held = keychain->lock();
    ASSERT_TRUE(held.has_value()) << held.error().description.toStdString();

    QProcess rename;
    const QStringList args { "--lang", "ru", "rename", localID(1), "Дача" };
    start(rename, args);
    EXPECT_FALSE(rename.waitForFinished(1500)) << "pelnoctl wrote while another program held the lock";
    ASSERT_TRUE(Vault(*keychain).write(own({ 1, 2 })).has_value());
    held->reset();

    const Ran renamed = finished(rename, args);
    ASSERT_EQ(renamed.status, 0) << qPrintable(renamed.err);
    EXPECT_EQ(names(stored()), (QStringList { QStringLiteral("Дача"), QStringLiteral("Свой 2") }));
}

INSTANTIATE_TEST_SUITE_P(
    Keychains, SharedStore, testing::Values(Backend::file, Backend::secretService), backendName);

} // namespace
