#pragma once

#include "protocol/extension_contract.h"
#include "support/fake_activation.h"
#include "support/fake_system_info.h"
#include "support/fake_vpn.h"
#include "support/fake_workspace.h"
#include "text/interface_language.h"
#include "vpn/async.h"
#include "vpn/vpn.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// A VPN over fakes, with the waits cut to milliseconds.
class VpnTest : public testing::Test {
public: // the case tables arrange through these
    static constexpr auto ours = "org.example.Pelno.vpntunnel";

    void SetUp() override
    {
        language.setChoice(QStringLiteral("ru"));
        activation.autoComplete = true;
    }
    void TearDown() override
    {
        // Tasks still in flight (a status request waiting for its time-out, a
        // save) finish against the fakes, which outlive this.
        vpn.reset();
        idle(20);
    }

    static VPN::Timing fast()
    {
        return { .restorePass = 2ms, .stopPass = 2ms, .statusTimeout = 250ms, .livenessPause = 5ms };
    }

    // A saved entry of ours whose tunnel is already up.
    std::shared_ptr<FakeTunnelConnection> runningEntry(const QString &profile = QStringLiteral("local:1"))
    {
        auto &entry = preferences.addEntry(QString::fromLatin1(ours), profile);
        entry.connection->setStatus(TunnelStatus::Connected);
        return entry.connection;
    }

    // A tunnel of ours that was up before, found again and online.
    void restoreOnline(std::shared_ptr<FakeTunnelConnection> &tunnel)
    {
        tunnel = runningEntry();
        answerStatus(*tunnel, QByteArray("engine=up\n"));
        ASSERT_TRUE(finished(vpn->restore())->succeeded());
        ASSERT_TRUE(vpn->isOnline());
    }

    // Replies to every status request at once with this text.
    static void answerStatus(FakeTunnelConnection &tunnel, std::optional<QByteArray> data)
    {
        tunnel.replies[ExtensionContract::statusRequest()]
            = { FakeTunnelConnection::Reply::Kind::now, std::move(data) };
    }

    std::shared_ptr<TaskEnd> connect(const TunnelOptions &options = {})
    {
        return launch(vpn->connectTunnel(secret, QStringLiteral("Amsterdam 1"), options));
    }

    SettableClock clock;
    // The VPN's own language: the tests set it, never the application's.
    InterfaceLanguage language;
    FakeSystemInfo system;
    FakeWorkspace workspace;
    FakeActivation activation;
    FakeVpnPreferences preferences { clock };
    TunnelSecret secret { QStringLiteral("sub:5:nl-1"),
        QStringLiteral("[Interface]\nPrivateKey = test-only\n"), 1798761600,
        QStringList { QStringLiteral("10.0.0.0/8") } };
    std::unique_ptr<VPN> vpn = std::make_unique<VPN>(
        VPN::Platform { preferences, activation, system, workspace, clock, language }, fast());
};
