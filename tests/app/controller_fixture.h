#pragma once

#include "app/controller.h"
#include "protocol/extension_contract.h"
#include "support/await_task.h"
#include "support/fake_activation.h"
#include "support/fake_keychain.h"
#include "support/fake_system_info.h"
#include "support/fake_vpn.h"
#include "support/fake_workspace.h"
#include "support/subscription_service.h"
#include "text/localized.h"
#include "vpn/async.h"

#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

// Pauses the controller asks for, held until the test lets them end; each
// one moves the clock on by its length when it ends.
struct Sleeper {
    SettableClock *clock = nullptr;
    QList<std::chrono::seconds> asked;
    int released = 0;
    bool stopped = false;

    static QCoro::Task<> sleep(std::shared_ptr<Sleeper> self, std::chrono::seconds length)
    {
        const int mine = int(self->asked.size());
        self->asked << length;
        while (mine >= self->released && !self->stopped)
            co_await QCoro::sleepFor(1ms);
        if (!self->stopped) self->clock->current = self->clock->current.addSecs(length.count());
    }
    int pending() const { return int(asked.size()) - released; }
};

inline const QString issuedConfig
    = QStringLiteral("[Interface]\nAddress = 10.8.0.2/32\nDNS = 1.1.1.1\n\n[Peer]\n"
                     "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\n"
                     "Endpoint = 203.0.113.1:51820\nAllowedIPs = 0.0.0.0/0\n");
inline const QString ownConfig = QStringLiteral(
    "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n"
    "Address = 10.9.0.2/32\n\n[Peer]\nPublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\n"
    "Endpoint = 198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n");
inline const QString familyCode = QStringLiteral("familyFamily0001");

// A controller over the fake VPN platform and the stand-in subscription
// service, in Russian, with every wait cut short or held by the test.
class ControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        InterfaceLanguage::application().setSystem(
            SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
        InterfaceLanguage::application().setChoice(std::nullopt);
        activation.autoComplete = true;
        sleeper->clock = &clock;
        SubscriptionService::Subscription family;
        family.updateInterval = 3600;
        family.servers = {
            { QStringLiteral("1"), QStringLiteral("Амстердам"), QStringLiteral("nl"), issuedConfig },
            { QStringLiteral("2"), QStringLiteral("Франкфурт"), QStringLiteral("de"), issuedConfig },
        };
        service.setSubscription(familyCode, family);
    }
    void TearDown() override
    {
        sleeper->stopped = true;
        controller.reset();
        idle(20);
        InterfaceLanguage::application().setSystem(std::nullopt);
    }

    // With `realTime`, waits take as long as they say and no start-up task runs.
    void start(bool realTime = false)
    {
        Controller::Timing timing;
        timing.vpn = { .restorePass = 2ms, .stopPass = 2ms, .statusTimeout = 250ms, .livenessPause = 5ms };
        if (realTime)
            timing.startUp = false;
        else
            timing.sleep
                = [state = sleeper](std::chrono::seconds length) { return Sleeper::sleep(state, length); };
        timing.model.request = 1500ms;
        controller = std::make_unique<Controller>(
            Controller::Platform { keychain, preferences, activation, system, workspace, clock }, timing);
        if (!realTime) {
            ASSERT_TRUE(settle([&] { return controller->startedUp(); }));
        }
    }
    Model &model() { return controller->model(); }
    VPN &vpn() { return controller->vpn(); }

    void add(const QString &text)
    {
        const auto outcome = awaitTask(model().add(text, QStringLiteral("Мой сервер")));
        ASSERT_TRUE(outcome.value && *outcome.value) << qPrintable(model().message());
    }
    QString rowOf(const QString &node) const
    {
        const auto &entry = controller->model().saved().subscriptions.first();
        return QStringLiteral("sub:%1:%2").arg(entry.id.toString(QUuid::WithoutBraces).toUpper(), node);
    }
    QString ownRow() const
    {
        return QStringLiteral("local:")
            + controller->model().saved().direct.first().id.toString(QUuid::WithoutBraces).toUpper();
    }
    // The tunnel of the next entry the VPN creates, answering status requests at once.
    std::shared_ptr<FakeTunnelConnection> nextTunnel()
    {
        auto tunnel = std::make_shared<FakeTunnelConnection>(clock);
        tunnel->replies[ExtensionContract::statusRequest()]
            = { FakeTunnelConnection::Reply::Kind::now, QByteArray("engine=up\n") };
        preferences.prepared = tunnel;
        return tunnel;
    }
    std::optional<TunnelSecret> startedSecret(const FakeTunnelConnection &tunnel, int index = -1) const
    {
        if (tunnel.started.isEmpty()) return std::nullopt;
        const QVariantMap &options = index < 0 ? tunnel.started.last() : tunnel.started.at(index);
        return TunnelSecret::decode(
            options.value(QLatin1String(ExtensionContract::secretOption)).toString().toUtf8());
    }
    bool attemptEnded()
    {
        return settle([&] { return !controller->preparing(); });
    }
    // Starts up, adds an own server and connects it with the toggle, as the
    // home screen's button does; `tunnel` is the tunnel it started.
    void toggleOwnServerOn(std::shared_ptr<FakeTunnelConnection> &tunnel)
    {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(add(ownConfig));
        tunnel = nextTunnel();
        ASSERT_TRUE(controller->toggle());
        ASSERT_TRUE(attemptEnded());
    }
    int profileRequests() const
    {
        return int(service.requests(SubscriptionService::Endpoint::profile).size());
    }

    SubscriptionService service;
    FakeKeychain keychain;
    SettableClock clock;
    FakeSystemInfo system;
    FakeWorkspace workspace;
    FakeActivation activation;
    FakeVpnPreferences preferences { clock };
    std::shared_ptr<Sleeper> sleeper = std::make_shared<Sleeper>();
    std::unique_ptr<Controller> controller;
};
