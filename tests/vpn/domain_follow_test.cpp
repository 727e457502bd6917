// Split-tunnel domains that follow their addresses while the tunnel is up.
#include "support/doh_server.h"
#include "vpn/domain_follow.h"
#include "vpn_fixture.h"

TEST_F(VpnTest, FollowedDomainsHandTheirNewAddressesToTheRunningTunnel)
{
    DohStandIn doh;
    doh.answer(QStringLiteral("cdn.example.com"), { { 1, QStringLiteral("192.0.2.1") } });
    Tuning::Sources sources;
    sources.systemResolver = [](const QString &) { return QStringList(); };
    sources.endpoints
        = { doh.endpoint(QStringLiteral("/dns-query")), doh.endpoint(QStringLiteral("/resolve")) };

    const auto tunnel = runningEntry();
    answerStatus(*tunnel, QByteArray("engine=up\n"));
    ASSERT_TRUE(finished(vpn->restore())->succeeded());
    ASSERT_TRUE(vpn->isOnline());
    DomainFollow follow(*vpn, sources);
    follow.follow({ QStringLiteral("cdn.example.com") }, { QStringLiteral("192.0.2.1/32") });

    // Nothing new: nothing is sent.
    EXPECT_TRUE(finished(follow.refresh())->succeeded());
    const QByteArray added = QByteArray("routes\n192.0.2.9/32\n");
    EXPECT_EQ(tunnel->sentCount(added), 0);

    // The name moved: its new address goes to the tunnel, the first one is not taken back.
    doh.answer(QStringLiteral("cdn.example.com"), { { 1, QStringLiteral("192.0.2.9") } });
    tunnel->replies[added] = { FakeTunnelConnection::Reply::Kind::now, QByteArray("ok\n") };
    EXPECT_TRUE(finished(follow.refresh())->succeeded());
    EXPECT_EQ(tunnel->sentCount(added), 1);
    for (const auto &sent : tunnel->sent)
        EXPECT_FALSE(sent.message.contains("192.0.2.1/32")) << sent.message.constData();
    EXPECT_TRUE(finished(follow.refresh())->succeeded());
    EXPECT_EQ(tunnel->sentCount(added), 1) << "an address handed over once is not sent again";

    // A refusal (the tunnel went meanwhile) leaves it to be offered again.
    doh.answer(QStringLiteral("cdn.example.com"), { { 1, QStringLiteral("192.0.2.10") } });
    const QByteArray next = QByteArray("routes\n192.0.2.10/32\n");
    tunnel->replies[next] = { FakeTunnelConnection::Reply::Kind::now, QByteArray() };
    EXPECT_TRUE(finished(follow.refresh())->succeeded());
    EXPECT_TRUE(finished(follow.refresh())->succeeded());
    EXPECT_EQ(tunnel->sentCount(next), 2);

    // The tunnel's end ends the following.
    vpn->disconnect();
    ASSERT_TRUE(settle([&] { return !vpn->isActive(); }));
    EXPECT_FALSE(follow.following());
}

// The tunnel's platform tells of a new network (the service watches links and
// routes): the followed names are asked again at once, not at the next round.
TEST_F(VpnTest, ANetworkChangeToldByTheTunnelResolvesTheFollowedDomainsAgain)
{
    DohStandIn doh;
    doh.answer(QStringLiteral("cdn.example.com"), { { 1, QStringLiteral("192.0.2.1") } });
    Tuning::Sources sources;
    sources.systemResolver = [](const QString &) { return QStringList(); };
    sources.endpoints = { doh.endpoint(QStringLiteral("/dns-query")) };

    const auto tunnel = runningEntry();
    answerStatus(*tunnel, QByteArray("engine=up\n"));
    ASSERT_TRUE(finished(vpn->restore())->succeeded());
    ASSERT_TRUE(vpn->isOnline());
    DomainFollow follow(*vpn, sources);
    follow.follow({ QStringLiteral("cdn.example.com") }, { QStringLiteral("192.0.2.1/32") });

    doh.answer(QStringLiteral("cdn.example.com"), { { 1, QStringLiteral("192.0.2.9") } });
    const QByteArray added = QByteArray("routes\n192.0.2.9/32\n");
    tunnel->replies[added] = { FakeTunnelConnection::Reply::Kind::now, QByteArray("ok\n") };
    emit tunnel->networkChanged();
    EXPECT_TRUE(settle([&] { return tunnel->sentCount(added) == 1; }));
}
