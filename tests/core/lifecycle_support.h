/*
 * Provides a fixture for tests that take a Model through adding, refreshing and reopening
 * subscriptions. SetUp registers two subscriptions with the service under codeA and codeB and then
 * opens the store; a test may call openStore again to see what a restart finds in the same
 * keychain. The helpers wait for the model's tasks to finish, so a test reads as a plain sequence
 * of steps. Time stands still unless a test assigns the clock's current value.
 */
#pragma once

#include "core/model.h"
#include "store_support.h"
#include "support/await_task.h"
#include "support/fake_keychain.h"
#include "support/store_helpers.h"
#include "support/subscription_service.h"

#include <gtest/gtest.h>
#include <memory>

// A fresh installation talking to the stand-in service over loopback HTTPS.

class FixedClock final : public Clock {
public:
    QDateTime current = QDateTime(QDate(2026, 12, 20), QTime(12, 0), Qt::UTC);
    QDateTime now() const override { return current; }
};

// Has a peer but no PrivateKey line. The endpoint lies in a range reserved for documentation, so
// it leads to no real host.
inline const QString issuedConfig
    = QStringLiteral("[Interface]\nAddress = 10.8.0.2/32\nDNS = 1.1.1.1\n\n[Peer]\n"
                     "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\n"
                     "Endpoint = 203.0.113.1:51820\nAllowedIPs = 0.0.0.0/0\n");

inline const QString codeA = QStringLiteral("familyFamily0001");
inline const QString codeB = QStringLiteral("workWorkWork0002");

class Lifecycle : public RussianSystem {
protected:
    void SetUp() override
    {
        RussianSystem::SetUp();
        SubscriptionService::Subscription family;
        family.title = QStringLiteral("Семья");
        family.updateInterval = 3600;
        family.servers = {
            { QStringLiteral("1"), QStringLiteral("Амстердам"), QStringLiteral("nl"), issuedConfig },
            { QStringLiteral("2"), QStringLiteral("Франкфурт"), QStringLiteral("de"), issuedConfig },
        };
        service.setSubscription(codeA, family);
        // A copy with another title: both codes offer the same server ids, so a test can tell the
        // two subscriptions apart by title but not by server.
        SubscriptionService::Subscription work = family;
        work.title = QStringLiteral("Работа");
        service.setSubscription(codeB, work);
        openStore();
    }

    // A store on the same keychain, built with `timing` as it stands.
    void openStore()
    {
        // Destroys the old model first. The assignment alone would build the new one while the old
        // still lived, leaving two stores on one keychain for a moment.
        model.reset();
        model = std::make_unique<Model>(keychain, clock, InterfaceLanguage::application(), timing);
        settled(*model);
        ASSERT_TRUE(model->ready());
    }

    // Model::add as the add screen calls it; the message it leaves.
    QString add(const QString &text)
    {
        const auto outcome = awaitTask(model->add(text, QStringLiteral("Мой сервер")));
        EXPECT_TRUE(outcome.value.has_value());
        return model->message();
    }
    std::exception_ptr addSubscription(const QString &link)
    {
        return awaitTask(model->addSubscription(link));
    }
    // What the refresh tells whoever asked for it: nothing when it was refreshed.
    std::optional<QString> refresh(const SubscriptionEntry &entry)
    {
        const auto outcome = awaitTask(model->refreshSubscription(entry));
        EXPECT_EQ(outcome.error, nullptr);
        // Flattens two levels of optional. A task without a value would look like a successful
        // refresh here, which is why the error is checked first.
        return outcome.value.value_or(std::nullopt);
    }
    const SubscriptionEntry &only() const
    {
        EXPECT_EQ(model->saved().subscriptions.size(), 1);
        return model->saved().subscriptions.first();
    }

    SubscriptionService service;
    FakeKeychain keychain;
    FixedClock clock;
    // SetUp has already opened the store with this value, so a test that changes it must call
    // openStore again.
    Model::Timing timing { .request = std::chrono::milliseconds(1500) };
    // Declared last and so destroyed first, while the keychain, clock and service still exist.
    std::unique_ptr<Model> model;
};
