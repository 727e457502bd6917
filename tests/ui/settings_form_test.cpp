/*
 * Acts on a SettingsForm and checks two sides of each change: what the form then shows, and what
 * the model's saved record holds. The fixture starts the controller, then hands it to the form.
 * Most tests follow one path: store a starting record, call the form, wait with settled(), then
 * read model().saved(). Fake keychain, service and tunnel objects supply failures, request counts
 * and scripted replies. SubscriptionRows is checked against the same model, including the signals
 * it sends to views.
 */
#include "../app/controller_fixture.h"
#include "support/store_helpers.h"
#include "ui/settings_form.h"
#include "ui/subscription_rows.h"

#include <QSignalSpy>

namespace {

// The form belongs to the derived class, so it is destroyed before the members of the base
// fixture, among them the controller it was given as a raw pointer.
class Settings : public ControllerTest {
protected:
    SettingsForm form;

    void SetUp() override
    {
        // The base set-up has to run first, and the controller pointer is read only after start(),
        // so the form gets the controller that is in place once starting is done.
        ControllerTest::SetUp();
        start();
        form.setController(controller.get());
    }
    // Starts from a copy of the saved record and replaces only its options, so the language and
    // subscriptions survive. ASSERT_TRUE leaves just this helper: after a failed commit the
    // calling test still goes on.
    void store(const TunnelOptions &options)
    {
        Saved record = model().saved();
        record.options = options;
        ASSERT_TRUE(commitWhole(model(), record));
    }
    // A save may reach the keychain as an update or as an add, so both are summed. The number
    // counts from the start of the test and means something only as a difference between two
    // readings.
    qsizetype writes() const
    {
        return keychain.calls.count(QStringLiteral("update")) + keychain.calls.count(QStringLiteral("add"));
    }
};

TEST_F(Settings, TogglesStoreThroughTheOptionRule)
{
    struct Case {
        const char *what;
        TunnelOptions before;
        std::function<void(SettingsForm &)> act;
        TunnelOptions after;
        bool written;
    };
    // This state has both split tunnelling and the kill switch on. Turning on auto-connect from
    // here must give split and auto-connect with the kill switch off, which is splitAutoConnect
    // below.
    TunnelOptions splitWithKillSwitch;
    splitWithKillSwitch.split = SplitMode::only;
    splitWithKillSwitch.killSwitch = true;
    TunnelOptions splitAutoConnect = splitWithKillSwitch;
    splitAutoConnect.killSwitch = false;
    splitAutoConnect.autoConnect = true;
    TunnelOptions killSwitch;
    killSwitch.killSwitch = true;
    TunnelOptions customDNS;
    customDNS.customDNS = true;
    const Case cases[] = {
        { "auto-connect while split clears the kill switch", splitWithKillSwitch,
            [](SettingsForm &f) { f.setAutoConnect(true); }, splitAutoConnect, true },
        { "kill switch", {}, [](SettingsForm &f) { f.setKillSwitch(true); }, killSwitch, true },
        { "kill switch refused while split", splitAutoConnect, [](SettingsForm &f) { f.setKillSwitch(true); },
            splitAutoConnect, false },
        { "own DNS", {}, [](SettingsForm &f) { f.setCustomDNS(true); }, customDNS, true },
        { "the stored value again", customDNS, [](SettingsForm &f) { f.setCustomDNS(true); }, customDNS,
            false },
    };
    for (const Case &c : cases) {
        store(c.before);
        // Both the count and the spy start after store(), so the write and the signals of the
        // preparation are not taken for those of the toggle.
        const qsizetype before = writes();
        QSignalSpy changes(&form, &SettingsForm::optionsChanged);
        c.act(form);
        settled(model());
        EXPECT_EQ(model().saved().options, c.after) << c.what;
        // Compares two booleans: one write or several count as written, while an unwritten case
        // needs the count to stay exactly where it was.
        EXPECT_EQ(writes() > before, c.written) << c.what;
        // This also holds for "the stored value again": nothing is written, yet the form must
        // still announce its options.
        EXPECT_GE(changes.size(), 1) << c.what; // a refused toggle snaps back
    }
}

TEST_F(Settings, AFailedWriteKeepsTheStoredValueAndSaysWhy)
{
    // Both ways into the keychain fail, so the test does not depend on which of them the save
    // takes.
    keychain.updateFailure = FakeKeychain::unavailable();
    keychain.addFailure = FakeKeychain::unavailable();
    form.setAutoConnect(true);
    settled(model());
    EXPECT_FALSE(form.autoConnect());
    EXPECT_FALSE(model().message().isEmpty());
}

TEST_F(Settings, SplitTunnellingLocksTheKillSwitchAndSaysSo)
{
    EXPECT_TRUE(form.killSwitchEnabled());
    EXPECT_TRUE(form.connectionFooter().startsWith(QStringLiteral("Автоподключение возвращает VPN")));
    EXPECT_EQ(form.splitText(), QStringLiteral("Выключено"));
    TunnelOptions options;
    options.split = SplitMode::except;
    // The form is not touched between the two groups of checks. It has to pick up the changed
    // options from the model by itself.
    store(options);
    EXPECT_FALSE(form.killSwitchEnabled());
    EXPECT_EQ(form.connectionFooter(),
        QStringLiteral("Блокировка недоступна вместе с раздельным туннелированием."));
    EXPECT_EQ(form.splitText(), QStringLiteral("Кроме списка"));
}

TEST_F(Settings, TheDnsFieldStoresOnlyValidTextsAsTyped)
{
    TunnelOptions options;
    options.dns = QStringLiteral("9.9.9.9");
    store(options);
    form.reset();
    EXPECT_EQ(form.dns(), QStringLiteral("9.9.9.9"));
    struct Case {
        const char *typed;
        bool valid;
        const char *stored;
    };
    const Case cases[] = {
        { "1.1.1.1, ", true, "1.1.1.1, " },
        { "1.1.1", false, "1.1.1.1, " },
        { "", false, "1.1.1.1, " },
        { "2606:4700:4700::1111; 8.8.8.8", true, "2606:4700:4700::1111; 8.8.8.8" },
        { "8.8.8.8, dns.google", false, "2606:4700:4700::1111; 8.8.8.8" },
    };
    for (const Case &c : cases) {
        form.setDns(QString::fromUtf8(c.typed));
        settled(model());
        EXPECT_EQ(form.dnsValid(), c.valid) << c.typed;
        EXPECT_EQ(model().saved().options.dns, QString::fromUtf8(c.stored)) << c.typed;
    }
    // Return applies the same rule.
    form.applyDns();
    settled(model());
    EXPECT_EQ(model().saved().options.dns, QStringLiteral("2606:4700:4700::1111; 8.8.8.8"));
}

TEST_F(Settings, SubscriptionsAreListedAndRemovedAfterConfirmation)
{
    SubscriptionRows rows;
    rows.setModel(&model());
    EXPECT_EQ(rows.count(), 0);
    add(service.link(familyCode));
    ASSERT_EQ(rows.count(), 1);
    const SubscriptionRows::Row row = rows.rows().first();
    // The expected name is read from the saved profile instead of being written out, so the test
    // does not depend on the title the fake service gives.
    const QString name = model().saved().subscriptions.first().profile->subscription.title;
    EXPECT_EQ(row.name, name);
    EXPECT_TRUE(row.summary.startsWith(QStringLiteral("Действует до "))) << qPrintable(row.summary);
    EXPECT_TRUE(row.active);

    const QString id = row.id;
    // Asking only opens the question. The subscription is still stored after cancelling, and the
    // removal below has to ask again before it can confirm.
    form.askRemoval(id);
    EXPECT_TRUE(form.removing());
    EXPECT_EQ(form.removalTitle(), QStringLiteral("Удалить подписку «%1»?").arg(name));
    form.cancelRemoval();
    EXPECT_FALSE(form.removing());
    EXPECT_EQ(model().saved().subscriptions.size(), 1);

    // Counted after the subscription was added, so an equal count at the end shows that removing
    // it fetched no profile.
    const int requests = int(service.requests(SubscriptionService::Endpoint::profile).size());
    form.askRemoval(id);
    form.confirmRemoval();
    settled(model());
    EXPECT_FALSE(form.removing());
    EXPECT_TRUE(model().saved().subscriptions.isEmpty());
    EXPECT_EQ(int(service.requests(SubscriptionService::Endpoint::profile).size()), requests);
}

TEST_F(Settings, RefreshingAsksTheServiceForEverySubscriptionOnce)
{
    add(service.link(familyCode));
    // Adding may itself ask for the profile, so the baseline is taken afterwards. With one
    // subscription stored, the refresh must add exactly one request.
    const int before = profileRequests();
    QSignalSpy busy(&form, &SettingsForm::busyChanged);
    awaitTask(form.refreshAll());
    EXPECT_EQ(profileRequests(), before + 1);
    EXPECT_FALSE(form.busy());
    EXPECT_EQ(busy.size(), 2); // the button is disabled while it runs
}

TEST_F(Settings, SubscriptionRowsChangeOneByOne)
{
    SubscriptionRows rows;
    rows.setModel(&model());
    // The spies are attached after setModel(), so they see only what the two commits below cause.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);

    Saved record = model().saved();
    // The entries have an origin but no profile, so their names fall back to the host. Each gets
    // its own id.
    for (int n = 1; n <= 3; ++n) {
        SubscriptionEntry entry;
        entry.id = QUuid::createUuid();
        entry.origin = QUrl(QStringLiteral("https://sub%1.example.net/s/abc").arg(n));
        record.subscriptions << entry;
    }
    ASSERT_TRUE(commitWhole(model(), record));
    // Three signals are expected for one commit: the rows come in singly, not as one range of
    // three.
    EXPECT_EQ(inserted.size(), 3);

    // Index 1 is sub2 only while sub1 is still in the list, so the profile is set before
    // removeFirst(). The single commit then holds one removal and one change, leaving "Вторая"
    // (once sub2) and the untouched sub3.
    record.subscriptions[1].profile
        = RemoteProfile { { QStringLiteral("Вторая"), clock.now().addDays(3).toSecsSinceEpoch() }, {} };
    record.subscriptions.removeFirst();
    ASSERT_TRUE(commitWhole(model(), record));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(changed.size(), 1);
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows.rows()[0].name, QStringLiteral("Вторая"));
    EXPECT_EQ(rows.rows()[1].name, QStringLiteral("sub3.example.net"));
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(Settings, SubscriptionsGoByTitleElseHost)
{
    // One entry is filled in step by step: with neither origin nor profile it gets the general
    // word, with an origin the bare host without its path, and with a profile the title, although
    // the origin is still set.
    SubscriptionEntry entry;
    EXPECT_EQ(subscriptionName(entry), QStringLiteral("Подписка"));
    entry.origin = QUrl(QStringLiteral("https://sub.example.net/s/abc"));
    EXPECT_EQ(subscriptionName(entry), QStringLiteral("sub.example.net"));
    entry.profile = RemoteProfile { { QStringLiteral("Семья"), clock.now().toSecsSinceEpoch() }, {} };
    EXPECT_EQ(subscriptionName(entry), QStringLiteral("Семья"));
}

TEST_F(Settings, TheLanguageSwitchRelabelsAtOnce)
{
    QSignalSpy texts(&form, &SettingsForm::textsChanged);
    // What a screen reads while the change is announced is already the new text.
    QStringList announced;
    // The slot reads the text while the signal is being emitted, so a form that announced first
    // and changed its texts afterwards would record the old word.
    QObject::connect(&form, &SettingsForm::textsChanged, [&] { announced << form.splitText(); });
    form.setLanguage(QStringLiteral("en"));
    settled(model());
    // value(0) gives an empty string when nothing was announced, so that case fails the comparison
    // instead of reading past the list.
    EXPECT_EQ(announced.value(0), QStringLiteral("Off"));
    EXPECT_EQ(model().saved().language, QStringLiteral("en"));
    EXPECT_GE(texts.size(), 1);
    EXPECT_EQ(form.splitText(), QStringLiteral("Off"));
    EXPECT_TRUE(form.versionText().startsWith(QStringLiteral("AmneziaWG client · version ")))
        << qPrintable(form.versionText());
    // A language that is not accepted leaves the current one in place.
    form.setLanguage(QStringLiteral("de"));
    EXPECT_EQ(form.language(), QStringLiteral("en"));
}

TEST_F(Settings, TheLogCanBeHiddenAndAskedForAgain)
{
    add(ownConfig);
    auto tunnel = nextTunnel();
    // The reply is scripted before connecting, so it is ready whenever the form asks for the log.
    tunnel->replies[ExtensionContract::diagnosticsRequest()]
        = { FakeTunnelConnection::Reply::Kind::now, QByteArray("engine started\n") };
    controller->connectServer(ownRow());
    ASSERT_TRUE(attemptEnded());
    ASSERT_TRUE(settle([&] { return form.tunnelActive(); }));
    form.requestLog();
    ASSERT_TRUE(settle([&] { return !form.log().isEmpty(); }));
    EXPECT_TRUE(form.log().contains(QStringLiteral("engine started")));
    form.hideLog();
    EXPECT_EQ(form.log(), QString());
    form.requestLog();
    EXPECT_TRUE(settle([&] { return !form.log().isEmpty(); }));
}

// The diagnostics name what carries the tunnel once the service says it, and
// nothing while no tunnel runs.
TEST_F(Settings, DiagnosticsNameTheEngineOfTheRunningTunnel)
{
    add(ownConfig);
    auto tunnel = nextTunnel();
    // The engine name has two parts joined by a plus sign, and the expected text names both:
    // "pelno-awg" appears as AmneziaWG through the Pelno layer, "wireguard-go" as WireGuard with
    // the engine in brackets.
    tunnel->replies[ExtensionContract::statusRequest()] = { FakeTunnelConnection::Reply::Kind::now,
        QByteArray("engine=up\nengine_name=pelno-awg+wireguard-go\nawg_in=4\n") };
    EXPECT_EQ(form.engineText(), QString());
    QSignalSpy diagnostics(&form, &SettingsForm::diagnosticsChanged);
    controller->connectServer(ownRow());
    ASSERT_TRUE(attemptEnded());
    ASSERT_TRUE(settle([&] { return !form.engineText().isEmpty(); }));
    EXPECT_EQ(form.engineText(), QStringLiteral("AmneziaWG через слой Pelno, WireGuard (wireguard-go)"));
    EXPECT_GE(diagnostics.size(), 1);
    controller->vpn().disconnect();
    EXPECT_TRUE(settle([&] { return form.engineText().isEmpty(); }));
}

} // namespace
