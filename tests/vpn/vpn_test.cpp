/*
 * Drives one VPN object through restore, connect, disconnect and forget, with fakes standing in
 * for the saved entries, the tunnel connection and the activation of the extension. The tests set
 * the fakes up first, start an operation, then wait with finished() or settle() before they read
 * the result. An assertion placed right after a call, with no wait between, pins what must hold as
 * soon as the call returns. Order is checked by reading counters such as stops and saveCalls
 * midway. Tests that loop over cases share one fixture, so state left by one round has to be
 * cleared before the next.
 */
#include "vpn/vpn_fixture.h"

#include <QSignalSpy>
#include <QTimer>

namespace {

// Domain of the tunnel's own errors. VPN words these differently from system errors: their text is
// shown without domain and code, as the cases of AStoppedTunnelShowsWhyItStopped spell out.
const QString rirevivid = QString::fromLatin1(ExtensionContract::errorDomain);

} // namespace

TEST_F(VpnTest, RestoreWithoutASavedEntryLeavesNothingButIsDone)
{
    // The profile has the same form as one of ours, so only the provider identifier can rule this
    // entry out. Finding nothing still counts as a completed restore: restored() turns true and
    // its signal fires once.
    preferences.addEntry(QStringLiteral("org.other.App.vpntunnel"), QStringLiteral("local:1"));
    QSignalSpy restored(vpn.get(), &VPN::restoredChanged);
    EXPECT_TRUE(finished(vpn->restore())->succeeded());
    EXPECT_EQ(vpn->currentManager(), nullptr);
    EXPECT_EQ(vpn->status(), TunnelStatus::Invalid);
    EXPECT_EQ(vpn->currentProfile(), std::nullopt);
    EXPECT_TRUE(vpn->restored());
    EXPECT_EQ(restored.count(), 1);
}

TEST_F(VpnTest, RestoreTakesTheFirstEntryOfOurProvider)
{
    preferences.addEntry(QStringLiteral("org.other.App.vpntunnel"), QStringLiteral("local:other"));
    // An entry of our provider with no protocol configuration has nothing to be recognised by and
    // must be passed over without being dereferenced. The match is therefore the third entry,
    // index 2, and not the later "sub:2:fr".
    preferences.addEntry(QString::fromLatin1(ours), QStringLiteral("local:x")).protocolConfiguration.reset();
    preferences.addEntry(QString::fromLatin1(ours), QStringLiteral("sub:1:de"));
    preferences.addEntry(QString::fromLatin1(ours), QStringLiteral("sub:2:fr"));
    // Only the expected entry gets this status, so reading Connecting back shows that the status
    // comes from the same entry as the profile.
    preferences.entries[2].connection->setStatus(TunnelStatus::Connecting);

    EXPECT_TRUE(finished(vpn->restore())->succeeded());
    EXPECT_EQ(vpn->currentProfile(), QStringLiteral("sub:1:de"));
    EXPECT_EQ(vpn->status(), TunnelStatus::Connecting);
    EXPECT_TRUE(vpn->isActive());
}

TEST_F(VpnTest, RestoreFailurePassesTheSystemErrorOnAndChangesNothing)
{
    // A failed load must leave restored() false, unlike a load that succeeds and finds no entry of
    // ours.
    preferences.loadAllFailure = SystemError(QStringLiteral("VpnPreferences"), 5, QStringLiteral("Denied"));
    const auto outcome = finished(vpn->restore());
    EXPECT_EQ(outcome->errorText(), QStringLiteral("Denied [VpnPreferences 5]"));
    EXPECT_FALSE(vpn->restored());
}

TEST_F(VpnTest, RestoreGivesARunningTunnelItsFirstVerdict)
{
    // The reply is set up before restore, because restore asks a connected tunnel for its status
    // and waits for the outcome. That is why the answer can be checked straight after it, with no
    // settle.
    const auto tunnel = runningEntry();
    answerStatus(*tunnel, QByteArray("engine=up\n"));
    EXPECT_TRUE(finished(vpn->restore())->succeeded());
    EXPECT_EQ(vpn->answer(), ConnectionState::connected);
    EXPECT_TRUE(vpn->isOnline());

    // A tunnel that never answers holds restore back only for its bounded wait.
    VPN other(VPN::Platform { preferences, activation, system, workspace, clock, language }, fast());
    // With no reply set up, the status request can end only by its time-out, 250 ms in the
    // fixture. Restore then still succeeds, and the answer is connecting rather than connected:
    // silence is not yet a verdict that the tunnel works.
    tunnel->replies.clear();
    tunnel->setStatus(TunnelStatus::Reasserting);
    tunnel->setStatus(TunnelStatus::Connected);
    EXPECT_TRUE(finished(other.restore())->succeeded());
    EXPECT_TRUE(other.restored());
    EXPECT_EQ(other.answer(), ConnectionState::connecting);
}

// The profile comes from a loosely typed map, so its type has to be checked and not just
// converted: QVariant(5) would turn into the text "5", yet must give no profile. The same VPN
// restores once per case, so each restore also has to replace the entry found by the one before.
TEST_F(VpnTest, CurrentProfileIsOnlyANonEmptyText)
{
    const struct {
        QVariant value;
        std::optional<QString> profile;
    } cases[] = {
        { QStringLiteral("local:1"), QStringLiteral("local:1") },
        { QString(), std::nullopt },
        { QVariant(5), std::nullopt },
        { QVariant(), std::nullopt },
    };
    for (const auto &c : cases) {
        preferences.entries.clear();
        auto &entry = preferences.addEntry(QString::fromLatin1(ours), QString());
        // An invalid QVariant stands for a missing key, which is a different case from a key
        // holding an empty text. Both must read as no profile.
        if (c.value.isValid())
            entry.protocolConfiguration->providerConfiguration["profile"] = c.value;
        else
            entry.protocolConfiguration->providerConfiguration.remove("profile");
        ASSERT_TRUE(finished(vpn->restore())->succeeded());
        EXPECT_EQ(vpn->currentProfile(), c.profile) << qPrintable(c.value.toString());
    }
}

TEST_F(VpnTest, ConnectWritesTheEntryAndStartsWithTheSecret)
{
    // The two switches differ from each other in the last case, so an implementation that mixed
    // them up would fail there: autoConnect false with killSwitch true must give onDemandEnabled
    // false and includeAllNetworks true.
    struct Case {
        bool autoConnect;
        bool killSwitch;
        const char *language;
    };
    const Case cases[] = { { false, false, "ru" }, { true, true, "en" }, { false, true, "ru" } };
    for (const auto &c : cases) {
        preferences.entries.clear();
        language.setChoice(QString::fromLatin1(c.language));
        system.name = QStringLiteral("Pelno Beta");
        auto tunnel = std::make_shared<FakeTunnelConnection>(clock);
        // Hands the fake preferences the connection that the new entry will use, so that the test
        // keeps a pointer to it and can read what it was started with.
        preferences.prepared = tunnel;
        TunnelOptions options;
        options.autoConnect = c.autoConnect;
        options.killSwitch = c.killSwitch;

        const auto outcome = connect(options);
        // Already true when the call returns, before the task has ended. A second connect relies
        // on this flag being set that early.
        EXPECT_TRUE(vpn->preparing());
        ASSERT_TRUE(settle([&] { return outcome->done; }));
        ASSERT_TRUE(outcome->succeeded()) << qPrintable(outcome->errorText());
        EXPECT_FALSE(vpn->preparing());

        ASSERT_EQ(preferences.entries.size(), 1);
        const FakeEntry &saved = preferences.entries.first();
        ASSERT_TRUE(saved.protocolConfiguration);
        const auto &protocol = *saved.protocolConfiguration;
        EXPECT_EQ(protocol.providerBundleIdentifier, QString::fromLatin1(ours));
        EXPECT_EQ(protocol.serverAddress, QStringLiteral("Amsterdam 1"));
        // Compares the whole map, so an extra key fails too. Only the profile ID and the language
        // are saved; the secret must not end up in the stored entry.
        EXPECT_EQ(protocol.providerConfiguration,
            (QVariantMap { { "profile", secret.profileID }, { "lang", QString::fromLatin1(c.language) } }));
        EXPECT_EQ(protocol.includeAllNetworks, c.killSwitch);
        EXPECT_TRUE(protocol.excludeLocalNetworks);
        EXPECT_EQ(saved.localizedDescription, QStringLiteral("Pelno Beta"));
        EXPECT_TRUE(saved.enabled);
        // The rule is written even when autoConnect is off; only onDemandEnabled follows the
        // option. Local networks are likewise excluded whatever the kill switch says.
        EXPECT_EQ(saved.onDemandRules, QList<OnDemandRule> { OnDemandRule::alwaysConnect });
        EXPECT_EQ(saved.onDemandEnabled, c.autoConnect);

        ASSERT_EQ(tunnel->started.size(), 1);
        const QVariantMap &start = tunnel->started.first();
        // The secret is the one start option. It must survive the round trip through text:
        // decoding what the tunnel received has to give back a value equal to the fixture's
        // secret.
        EXPECT_EQ(start.keys(), QStringList { "secret" });
        EXPECT_EQ(start.value("secret").typeId(), QMetaType::QString); // text, not bytes
        EXPECT_EQ(TunnelSecret::decode(start.value("secret").toString().toUtf8()), secret);
        EXPECT_EQ(vpn->currentProfile(), secret.profileID);
        // A successful connect means that the start was accepted, not that the tunnel is up, so
        // Connected has to be waited for.
        EXPECT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Connected; }));
    }
}

TEST_F(VpnTest, ASecondConnectWhilePreparingChangesNothing)
{
    // Holds the first connect at its first step, the activation, so that the second one surely
    // meets it while preparing.
    activation.autoComplete = false;
    const auto first = connect();
    const auto second = connect();
    idle(5);
    // The second call ends as a success without doing anything: one activation request in all and
    // no save. Its options and secret are not queued for later, which the single save after the
    // first connect finishes confirms.
    EXPECT_TRUE(second->succeeded());
    EXPECT_EQ(activation.requests.size(), 1);
    EXPECT_EQ(preferences.saveCalls, 0);
    EXPECT_TRUE(vpn->preparing());

    activation.finish(ActivationDelegate::Result::completed);
    ASSERT_TRUE(settle([&] { return first->done; }));
    EXPECT_TRUE(first->succeeded());
    EXPECT_EQ(preferences.saveCalls, 1);
    EXPECT_FALSE(vpn->preparing());
}

TEST_F(VpnTest, ConnectStopsARunningTunnelFirst)
{
    const auto tunnel = runningEntry(QStringLiteral("local:old"));
    // Makes the status changes of the stop take time. A connect that did not wait for the stop to
    // end would start too early, and statusAtStart would then hold something other than
    // Disconnected.
    tunnel->stepDelay = 10ms;
    preferences.entries.first().onDemandEnabled = true;

    const auto outcome = connect();
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->succeeded()) << qPrintable(outcome->errorText());
    // On-demand is switched off and saved before the stop, then the new entry is saved.
    EXPECT_EQ(tunnel->stops, 1);
    EXPECT_EQ(preferences.saveCalls, 2);
    ASSERT_EQ(tunnel->started.size(), 1);
    EXPECT_EQ(tunnel->statusAtStart, QList<TunnelStatus> { TunnelStatus::Disconnected });
    // The saved entry is rewritten for the new profile, not joined by a second one. Restore never
    // ran here, so connect has to find that entry by itself.
    EXPECT_EQ(preferences.entries.size(), 1);
    EXPECT_EQ(vpn->currentProfile(), secret.profileID);
    EXPECT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Connected; }));
}

TEST_F(VpnTest, TheOldTunnelIsNotJudgedWhileConnectStopsIt)
{
    const auto tunnel = runningEntry();
    tunnel->stepDelay = 20ms;
    QList<std::optional<ConnectionState>> answers;
    // Records each change of the answer along the way, since a brief connected for the tunnel
    // being stopped would be gone by the time the final state is read.
    QObject::connect(vpn.get(), &VPN::answerChanged, [&] { answers << vpn->answer(); });
    const auto outcome = connect();
    // The good reply must come only after the stop was sent; earlier, a verdict on the old tunnel
    // would prove nothing. The step delay of 20 ms keeps the tunnel on its way down meanwhile.
    ASSERT_TRUE(settle([&] { return tunnel->stops == 1; }));
    // Whichever request is still outstanding gets a good answer.
    while (tunnel->answerPending(ExtensionContract::statusRequest(), QByteArray("engine=up"))) { }
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_FALSE(answers.contains(ConnectionState::connected));
}

TEST_F(VpnTest, ConnectGoesOnWhenTheOldTunnelDoesNotStop)
{
    const auto tunnel = runningEntry();
    // The stop gets as far as Disconnecting and never reaches Disconnected. The wait for it
    // therefore has to be bounded, or connect would hang here; once it gives up, it starts the
    // tunnel all the same.
    tunnel->stopSequence = { TunnelStatus::Disconnecting };
    const auto outcome = connect();
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_EQ(tunnel->stops, 1);
    EXPECT_EQ(tunnel->started.size(), 1);
}

TEST_F(VpnTest, ConnectPassesEachFailureOnAndEndsPreparing)
{
    const SystemError failure(QStringLiteral("VpnPreferences"), 4, QStringLiteral("Broken"));
    const QString failureText = QStringLiteral("Broken [VpnPreferences 4]");
    struct Case {
        const char *what;
        std::function<void(VpnTest &)> arrange;
        QString message;
    };
    // One case for each step that can fail, in the order connect takes them, with the stop of an
    // old tunnel last. System errors pass through as "text [domain code]", while activation code
    // 11 is replaced by a sentence for the user and its own text "x" is not shown.
    const Case cases[] = {
        { "activation",
            [](VpnTest &t) {
                t.activation.autoComplete = false;
                // Arranging happens before connect is called, when there is no request to fail
                // yet. The zero timer puts the failure off until the event loop runs, after
                // connect has made its request.
                QTimer::singleShot(0, [&t] {
                    t.activation.fail(SystemError(ExtensionActivation::errorDomain, 11, QStringLiteral("x")));
                });
            },
            QStringLiteral("Подключение к службе туннеля отменено.") },
        { "load all", [&](VpnTest &t) { t.preferences.loadAllFailure = failure; }, failureText },
        { "save", [&](VpnTest &t) { t.preferences.saveFailure = failure; }, failureText },
        { "load", [&](VpnTest &t) { t.preferences.loadFailure = failure; }, failureText },
        { "start",
            [](VpnTest &t) {
                t.preferences.prepared = std::make_shared<FakeTunnelConnection>(t.clock);
                t.preferences.prepared->startFailure
                    = SystemError(QStringLiteral("NEVPNErrorDomain"), 1, QStringLiteral("Not allowed"));
            },
            QStringLiteral("Not allowed [NEVPNErrorDomain 1]") },
        { "stopping on-demand tunnel",
            [&](VpnTest &t) {
                // With on-demand on, the first save is the one that switches it off before the
                // stop. Its failure ends the connect, whereas disconnect goes on to stop the
                // tunnel after the same failure.
                t.runningEntry();
                t.preferences.entries.first().onDemandEnabled = true;
                t.preferences.saveFailure = failure;
            },
            failureText },
    };
    for (const auto &c : cases) {
        preferences.entries.clear();
        // The fixture is shared by the whole loop, so a failure left set by one case would show up
        // as the message of the next.
        preferences.loadAllFailure = preferences.saveFailure = preferences.loadFailure = std::nullopt;
        activation.autoComplete = true;
        c.arrange(*this);
        const auto outcome = connect();
        ASSERT_TRUE(settle([&] { return outcome->done; })) << c.what;
        EXPECT_EQ(outcome->errorText(), c.message) << c.what;
        EXPECT_FALSE(vpn->preparing()) << c.what;
        // Holds for the start case too: a start that was refused is not listed as started. In the
        // other cases connect must have ended before it tried.
        for (const auto &entry : preferences.entries)
            EXPECT_TRUE(entry.connection->started.isEmpty()) << c.what;
    }
}

TEST_F(VpnTest, DisconnectWhileWaitingForApprovalCancelsTheConnect)
{
    activation.autoComplete = false;
    const auto outcome = connect();
    // Approval is up to the user and may never come, so disconnect is the way out of this wait.
    // The connect ends as cancelled, which is neither success nor an error to show, and nothing
    // has been saved.
    activation.needsApproval();
    ASSERT_TRUE(vpn->tunnelExtension().awaitingApproval());
    vpn->disconnect();
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_FALSE(vpn->tunnelExtension().awaitingApproval());
    EXPECT_FALSE(vpn->preparing());
    EXPECT_EQ(preferences.saveCalls, 0);
}

TEST_F(VpnTest, DisconnectSwitchesOnDemandOffBeforeStopping)
{
    // A failed save must not keep the user connected, so the stop is expected in both rounds. The
    // round with the failure differs only in the stored entry, where on-demand stays on: the
    // expected value, false || saveFails, is simply saveFails.
    for (const bool saveFails : { false, true }) {
        preferences.entries.clear();
        const auto tunnel = runningEntry();
        answerStatus(*tunnel, QByteArray("engine=up"));
        preferences.entries.first().onDemandEnabled = true;
        ASSERT_TRUE(finished(vpn->restore())->succeeded());
        if (saveFails) preferences.saveFailure = SystemError(QStringLiteral("x"), 1, QStringLiteral("y"));

        vpn->disconnect();
        EXPECT_TRUE(vpn->isLeaving());
        EXPECT_EQ(tunnel->stops, 0); // not before the save has completed
        ASSERT_TRUE(settle([&] { return tunnel->stops == 1; })) << saveFails;
        EXPECT_EQ(preferences.entries.first().onDemandEnabled, false || saveFails) << saveFails;
        ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; }));
        EXPECT_FALSE(vpn->isLeaving());
        // The verdict belongs to a running tunnel and is dropped once it is down.
        EXPECT_EQ(vpn->answer(), std::nullopt);
        preferences.saveFailure.reset();
    }
}

TEST_F(VpnTest, DisconnectWithoutOnDemandStopsAtOnce)
{
    const auto tunnel = runningEntry();
    ASSERT_TRUE(finished(vpn->restore())->succeeded());
    vpn->disconnect();
    // Read with no wait: when there is no on-demand setting to save first, the stop goes out
    // within the call itself.
    EXPECT_EQ(tunnel->stops, 1);
    EXPECT_EQ(preferences.saveCalls, 0);

    // This VPN never ran restore, so it holds no entry although the preferences contain one. The
    // stop count staying at 1 shows that it does not reach for that entry.
    VPN empty(VPN::Platform { preferences, activation, system, workspace, clock, language }, fast());
    empty.disconnect(); // no entry: nothing to do
    empty.forget();
    EXPECT_EQ(tunnel->stops, 1);
}

// The engine died under the kill switch: the tunnel is down, nothing leaves the
// machine, and only a stop lifts the switch, so a disconnect must still send it.
TEST_F(VpnTest, ATunnelDownUnderItsKillSwitchIsStillDisconnected)
{
    const auto tunnel = runningEntry();
    tunnel->stopSequence = { TunnelStatus::Disconnected };
    ASSERT_TRUE(finished(vpn->restore())->succeeded());
    EXPECT_FALSE(vpn->killSwitchHeld());

    QSignalSpy changes(vpn.get(), &VPN::stateChanged);
    // The tunnel goes down by itself here, without a disconnect. That alone must not be reported
    // as a held kill switch.
    tunnel->setStatus(TunnelStatus::Disconnected);
    ASSERT_TRUE(settle([&] { return !vpn->isActive(); }));
    EXPECT_FALSE(vpn->killSwitchHeld());
    const int before = changes.count();
    tunnel->setKillSwitch(true); // the same status, only the hold changes
    ASSERT_TRUE(settle([&] { return vpn->killSwitchHeld(); }));
    // The status is Disconnected before and after, so a VPN that signalled only status changes
    // would leave its listeners with an outdated killSwitchHeld.
    EXPECT_GT(changes.count(), before);
    EXPECT_FALSE(vpn->isActive());
    EXPECT_EQ(vpn->property("killSwitchHeld"), QVariant(true));

    // isActive() is false at this point, so disconnect cannot use it alone to decide that there is
    // nothing to stop.
    vpn->disconnect();
    EXPECT_EQ(tunnel->stops, 1);
    EXPECT_EQ(tunnel->stopReasons, QList<StopReason> { StopReason::asked });
    ASSERT_TRUE(settle([&] { return !vpn->killSwitchHeld(); }));
    EXPECT_EQ(vpn->status(), TunnelStatus::Disconnected);
}

TEST_F(VpnTest, ForgetEmptiesTheProfileAndStopsAfterSaving)
{
    language.setChoice(QStringLiteral("en"));
    const auto tunnel = runningEntry(QStringLiteral("sub:1:gone"));
    answerStatus(*tunnel, QByteArray("engine=up"));
    preferences.entries.first().onDemandEnabled = true;
    ASSERT_TRUE(finished(vpn->restore())->succeeded());

    vpn->forget();
    EXPECT_TRUE(vpn->isLeaving());
    // The profile is gone as soon as forget returns, while the save and the stop are still to
    // come. The tunnel is told first, while it is still running to receive the message.
    EXPECT_EQ(vpn->currentProfile(), std::nullopt);
    ASSERT_EQ(tunnel->sentCount(ExtensionContract::forgetRequest()), 1);
    // No handler means that no reply is awaited, so a tunnel that stays silent cannot hold up the
    // save and the stop.
    EXPECT_EQ(tunnel->sent.last().handler, nullptr);
    EXPECT_EQ(tunnel->stops, 0);
    ASSERT_TRUE(settle([&] { return tunnel->stops == 1; }));
    const FakeEntry &saved = preferences.entries.first();
    // The profile key stays, with an empty text, which currentProfile() reads as no profile. The
    // entry itself is kept, and the language is written from the current choice.
    EXPECT_EQ(saved.protocolConfiguration->providerConfiguration,
        (QVariantMap { { "profile", QString() }, { "lang", QStringLiteral("en") } }));
    EXPECT_FALSE(saved.onDemandEnabled);
}

TEST_F(VpnTest, ForgetIgnoresAFailedSend)
{
    const auto tunnel = runningEntry(QStringLiteral("local:gone"));
    ASSERT_TRUE(finished(vpn->restore())->succeeded());
    // Set after restore, so that it hits the forget message and not the status request restore
    // sends.
    tunnel->sendFailure = SystemError(QStringLiteral("x"), 1, QStringLiteral("gone"));
    vpn->forget();
    ASSERT_TRUE(settle([&] { return tunnel->stops == 1; }));
    EXPECT_EQ(
        preferences.entries.first().protocolConfiguration->providerConfiguration.value("profile"), QString());
}

TEST_F(VpnTest, AStoppedTunnelShowsWhyItStopped)
{
    // Four wordings by origin: no error gives no problem; the tunnel's own error gets a prefix and
    // its bare text; a foreign one also keeps its domain and code; the unanswered code ignores the
    // text it came with and uses a fixed sentence.
    const struct {
        std::optional<SystemError> error;
        QString problem;
    } cases[] = {
        { std::nullopt, QString() },
        { SystemError(rirevivid, 7, QStringLiteral("Конфигурация не принята")),
            QStringLiteral("Туннель: Конфигурация не принята") },
        { SystemError(QStringLiteral("NEVPNConnectionErrorDomain"), 12, QStringLiteral("Server down")),
            QStringLiteral("Система: Server down [NEVPNConnectionErrorDomain 12]") },
        // Stopped for silence, here or by another program: the verdict in this one's language.
        { SystemError(rirevivid, ExtensionContract::unansweredCode, QStringLiteral("Server is silent")),
            QStringLiteral("Сервер не отвечает. Выберите другой сервер.") },
    };
    for (const bool alreadyDown : { false, true }) {
        for (const auto &c : cases) {
            SCOPED_TRACE(alreadyDown ? "down before this program loaded it" : "went down while watched");
            preferences.entries.clear();
            // A new VPN for each round, so that a problem shown in the last round cannot pass for
            // the result of this one.
            vpn = std::make_unique<VPN>(
                VPN::Platform { preferences, activation, system, workspace, clock, language }, fast());
            const auto tunnel = runningEntry();
            answerStatus(*tunnel, QByteArray("engine=up"));
            tunnel->disconnectError = c.error;
            if (alreadyDown) {
                tunnel->setStatus(TunnelStatus::Disconnected);
                idle(5);
                // Known once the load is done, as a command that prints it needs.
                ASSERT_TRUE(finished(vpn->restore())->succeeded());
                EXPECT_EQ(vpn->problem(), c.problem);
                EXPECT_EQ(vpn->statusText(), QStringLiteral("Отключено"));
                continue;
            }
            ASSERT_TRUE(finished(vpn->restore())->succeeded());
            tunnel->setStatus(TunnelStatus::Disconnected);
            // The error is fetched asynchronously after the drop. Until it arrives, isAskingWhy()
            // tells that an empty problem() is not final, so the test waits for it to end before
            // comparing.
            EXPECT_TRUE(vpn->isAskingWhy());
            ASSERT_TRUE(settle([&] { return !vpn->isAskingWhy(); }));
            EXPECT_EQ(vpn->problem(), c.problem);
        }
    }
}

TEST_F(VpnTest, ANewStartClearsTheProblem)
{
    const auto tunnel = runningEntry();
    ASSERT_TRUE(finished(vpn->restore())->succeeded());
    tunnel->disconnectError = SystemError(rirevivid, 1, QStringLiteral("Boom"));
    tunnel->setStatus(TunnelStatus::Disconnected);
    ASSERT_TRUE(settle([&] { return !vpn->problem().isEmpty(); }));

    // Created after the first problem has shown, so it counts only what connect causes: one
    // change, from the text to empty.
    QSignalSpy problems(vpn.get(), &VPN::problemChanged);
    const auto outcome = connect();
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    EXPECT_TRUE(vpn->problem().isEmpty());
    EXPECT_EQ(problems.count(), 1);
}

TEST_F(VpnTest, AnErrorOfTheLastTunnelArrivingAfterTheNextStartIsDropped)
{
    const auto tunnel = runningEntry();
    ASSERT_TRUE(finished(vpn->restore())->succeeded());
    // Holds back the answer to why the tunnel stopped until the test finishes the gate, which it
    // does only after the next connect is done.
    tunnel->disconnectErrorGate = std::make_shared<OneShot<>>();
    tunnel->disconnectError = SystemError(rirevivid, 1, QStringLiteral("Old failure"));
    tunnel->setStatus(TunnelStatus::Disconnected);

    const auto outcome = connect();
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    tunnel->disconnectErrorGate->finish({});
    // The test expects that nothing happens, so there is no condition to wait for; the pause gives
    // the late error time to arrive and be dropped.
    idle(10);
    EXPECT_TRUE(vpn->problem().isEmpty()) << qPrintable(vpn->problem());
}

TEST_F(VpnTest, StatusTextFollowsTheStatus)
{
    const auto tunnel = runningEntry();
    // Restoring a tunnel that is down leaves no verdict behind, so the loop can expect an empty
    // answer for each status. Connected is not in the table, as it is the one status whose tunnel
    // gets judged.
    tunnel->setStatus(TunnelStatus::Disconnected);
    ASSERT_TRUE(finished(vpn->restore())->succeeded());
    const struct {
        TunnelStatus status;
        const char *text;
        bool active;
    } cases[] = {
        { TunnelStatus::Invalid, "Отключено", false },
        { TunnelStatus::Disconnected, "Отключено", false },
        { TunnelStatus::Connecting, "Подключение…", true },
        { TunnelStatus::Reasserting, "Подключение…", true },
        { TunnelStatus::Disconnecting, "Отключение…", true },
    };
    for (const auto &c : cases) {
        // The checks follow with no wait, so a status change has to reach the VPN's getters at
        // once. Disconnecting still counts as active, while Invalid reads the same as
        // Disconnected.
        tunnel->setStatus(c.status);
        EXPECT_EQ(vpn->property("status").toInt(), int(c.status));
        EXPECT_EQ(vpn->statusText(), QString::fromUtf8(c.text)) << int(c.status);
        EXPECT_EQ(vpn->isActive(), c.active) << int(c.status);
        EXPECT_FALSE(vpn->isOnline());
        EXPECT_EQ(vpn->answer(), std::nullopt);
    }
}
