// Split-tunnel domains that follow their addresses while the tunnel is up.
#include "support/doh_server.h"
#include "vpn/domain_follow.h"
#include "vpn_fixture.h"

TEST_F(VpnTest, FollowedDomainsHandTheirNewAddressesToTheRunningTunnel)
{
    DohStandIn doh;
    doh.answer(QStringLiteral("cdn.example.com"), { { 1, QStringLiteral("192.0.2.1") } });
    const Tuning::Sources sources = doh.onlySources();

    std::shared_ptr<FakeTunnelConnection> tunnel;
    ASSERT_NO_FATAL_FAILURE(restoreOnline(tunnel));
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

// The tunnel tells of a network change (the service sees links and default
// routes come and go): the names are asked again at once, not at the next
// round of the timer, and what they give goes through or stays out as the
// split asks. A change during a round asks once more after it.
TEST_F(VpnTest, ANetworkChangeTheTunnelTellsOfAsksTheNamesAgain)
{
    DohStandIn doh;
    const Tuning::Sources sources = doh.onlySources();
    std::shared_ptr<FakeTunnelConnection> tunnel;
    ASSERT_NO_FATAL_FAILURE(restoreOnline(tunnel));
    DomainFollow follow(*vpn, sources);
    const auto answer = [&](const QString &address, const QByteArray &header) {
        doh.answer(QStringLiteral("cdn.example.com"), { { 1, address } });
        const QByteArray message = header + address.toLatin1() + "/32\n";
        tunnel->replies[message] = { FakeTunnelConnection::Reply::Kind::now, QByteArray("ok\n") };
        return message;
    };

    struct Case {
        const char *name;
        DomainFollow::Handover how;
        QByteArray header;
        QString subnet;
    };
    const Case cases[] = {
        { "through the tunnel", DomainFollow::Handover::through, "routes\n", "192.0.2." },
        { "kept out of it", DomainFollow::Handover::keptOut, "exclude\n", "198.51.100." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.subnet + "1", c.header);
        follow.follow({ QStringLiteral("cdn.example.com") }, { c.subnet + "1/32" }, c.how);

        const QByteArray moved = answer(c.subnet + "9", c.header);
        const auto beforeChange = doh.asked().size();
        emit tunnel->networksChanged();
        EXPECT_TRUE(settle([&] { return tunnel->sentCount(moved) == 1; })) << "asked again on the change";
        ASSERT_TRUE(settle([&] { return !follow.refreshing(); })); // the reply ends that round
        const auto perRound = doh.asked().size() - beforeChange;
        EXPECT_GT(perRound, 0);

        // A change while the names are being asked: one more round once that one ends.
        const QByteArray during = answer(c.subnet + "10", c.header);
        const auto beforeRound = doh.asked().size();
        const auto round = launch(follow.refresh());
        ASSERT_TRUE(follow.refreshing());
        emit tunnel->networksChanged();
        EXPECT_TRUE(settle([&] { return round->done; }));
        EXPECT_EQ(doh.asked().size() - beforeRound, 2 * perRound);
        EXPECT_EQ(tunnel->sentCount(during), 1) << "what the second round finds again is not sent again";
    }

    vpn->disconnect();
    ASSERT_TRUE(settle([&] { return !vpn->isActive(); }));
    // Once stopped, a change asks nothing.
    const auto asked = doh.asked().size();
    emit tunnel->networksChanged();
    idle(200);
    EXPECT_EQ(doh.asked().size(), asked);
}
