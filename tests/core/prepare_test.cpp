/*
 * Checks what prepare() makes of a stored row: a tunnel ready to start, or a refusal in the
 * interface language. Each case first puts a profile into the store, either by committing a whole
 * Saved record or by binding a subscription at the test service, then prepares it by its row id,
 * "local:UUID" or "sub:UUID:node". The outcome is compared with the stored configuration, the
 * device key and the requests the service recorded. The expected texts are Russian because the
 * fixture sets a Russian system before each case.
 */
#include "core/lifecycle_support.h"
#include "records/errors.h"
#include "support/store_helpers.h"
#include "text/localized.h"
#include "tunnel/resolution.h"

#include <QRegularExpression>

namespace {

using Endpoint = SubscriptionService::Endpoint;
using Answer = SubscriptionService::Answer;

// Ends in a newline inside [Peer], so a test can append a further line as it is. "Address" occurs
// once, which lets a test put lines into [Interface] by replacing that word.
const QString ownConfig
    = QStringLiteral("[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
                     "Address = 10.9.0.2/32\n\n[Peer]\nPublicKey = "
                     "bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\n"
                     "Endpoint = 198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n");

// Row ids carry the UUID without braces and in upper case, while QUuid::toString gives lower case,
// hence toUpper.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Preparation against the stand-in service, with names resolved by a table.
class Prepare : public Lifecycle {
protected:
    // The name table goes into timing before the base SetUp runs, so whatever that builds from
    // timing already finds it.
    void SetUp() override
    {
        InterfaceLanguage::application().setSystem(
            SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
        InterfaceLanguage::application().setChoice(std::nullopt);
        Tuning::Sources sources;
        sources.endpoints = {};
        sources.systemResolver = [](const QString &name) {
            if (name == u"one.example") return QStringList { QStringLiteral("192.0.2.10") };
            if (name == u"www.one.example") return QStringList { QStringLiteral("192.0.2.11") };
            return QStringList {};
        };
        timing.resolution = std::make_shared<const Tuning::Sources>(std::move(sources));
        Lifecycle::SetUp();
    }
    // The language object is shared by the whole process, so a system left set here would leak
    // into later tests.
    void TearDown() override { InterfaceLanguage::application().setSystem(std::nullopt); }

    // Commits the profile straight into the saved record and so gets past any check made at
    // import: this is how the tests store configurations that prepare() has to refuse. A fresh
    // UUID each time lets one test add several profiles.
    QString addOwn(const QString &config, const QString &name = QStringLiteral("Дом"))
    {
        Saved record = model->saved();
        Direct profile { QUuid::createUuid(), name, config };
        record.direct << profile;
        EXPECT_TRUE(commitWhole(*model, record));
        return QStringLiteral("local:") + idText(profile.id);
    }
    // A null exception pointer means the subscription was added. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    QString subscribe()
    {
        EXPECT_EQ(addSubscription(service.link(codeA)), nullptr);
        return rowOf(QStringLiteral("1"));
    }
    // Takes the UUID from only(), so a subscription has to be stored before this is called.
    QString rowOf(const QString &node) const
    {
        return QStringLiteral("sub:%1:%2").arg(idText(only().id), node);
    }
    // Starts from a copy of the current record, so the other options and the profiles stay as they
    // were. A failed ASSERT leaves just this helper, and the calling test goes on.
    void setOptions(SplitMode split, QStringList routes)
    {
        Saved record = model->saved();
        record.options.split = split;
        record.options.routes = std::move(routes);
        ASSERT_TRUE(commitWhole(*model, record));
    }
    Outcome<PreparedTunnel> prepare(const QString &id) { return awaitTask(model->prepare(id)); }
    // Gives a readable text when preparation unexpectedly succeeds, so a comparison with the
    // expected message fails plainly.
    static QString failure(const Outcome<PreparedTunnel> &outcome)
    {
        return outcome.error ? errorText(outcome.error) : QStringLiteral("no failure");
    }
};

TEST_F(Prepare, OwnProfileIsUsedAsWrittenWithoutTheService)
{
    const QString id = addOwn(ownConfig);
    // Planted so that the empty message checked below proves a successful preparation clears the
    // old one.
    model->setMessage(QStringLiteral("earlier failure"));
    const auto requestsBefore = service.requests().size();

    const auto outcome = prepare(id);
    ASSERT_TRUE(outcome.value) << qPrintable(failure(outcome));
    EXPECT_EQ(outcome.value->name, QStringLiteral("Дом"));
    EXPECT_EQ(outcome.value->wait, 0);
    EXPECT_EQ(outcome.value->secret.profileID, id);
    EXPECT_EQ(outcome.value->secret.config, ownConfig);
    EXPECT_EQ(outcome.value->secret.expires, std::nullopt);
    // An engaged optional holding an empty list, not nullopt: the comparison would fail if no list
    // were set.
    EXPECT_EQ(outcome.value->secret.exclude, QStringList {});
    EXPECT_EQ(model->message(), QString());
    EXPECT_EQ(service.requests().size(), requestsBefore);
}

TEST_F(Prepare, OwnProfileWithCommandsIsRefusedAgain)
{
    // Stored by an older version that did not screen them.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("PostUp = touch /tmp/owned\n"),
            QStringLiteral("Команды PreUp, PostUp, PreDown и PostDown в конфиге не поддерживаются.") },
        { QStringLiteral("Post") + QChar(0) + QStringLiteral("Up = touch /tmp/owned\n"),
            QStringLiteral("В конфиге есть управляющие символы (например, нулевой байт), такой конфиг не "
                           "поддерживается.") },
    };
    // Every round stores one more profile, with the line landing after the [Peer] entries. In the
    // second case the zero character splits the word PostUp, and the refusal expected is the one
    // for control characters, not the one for commands.
    for (const auto &[line, message] : cases)
        EXPECT_EQ(failure(prepare(addOwn(ownConfig + line))), message) << qPrintable(message);
}

TEST_F(Prepare, BadAmneziaParametersAreRefusedAtConnectNamingThem)
{
    // A profile stored before the parameters were checked.
    const QString own = addOwn(QString(ownConfig).replace(
        QStringLiteral("Address"), QStringLiteral("Jc = 4\nJmin = 90\nJmax = 60\nAddress")));
    EXPECT_EQ(failure(prepare(own)), QStringLiteral("Параметр AmneziaWG Jmin больше Jmax."));

    // What a subscription service hands out is not screened at import: here it is.
    auto subscription = *service.subscription(codeA);
    // Both values are 7, so H2 repeats H1. The configuration is changed at the service before
    // subscribing, and adding the subscription still succeeds: the refusal comes only from
    // prepare().
    subscription.servers[0].config.replace(
        QStringLiteral("[Interface]"), QStringLiteral("[Interface]\nH1 = 7\nH2 = 7"));
    service.setSubscription(codeA, subscription);
    const QString id = subscribe();
    EXPECT_EQ(
        failure(prepare(id)), QStringLiteral("Параметр AmneziaWG H2 совпадает с типом другого сообщения."));
    // The same row is prepared again with only the language changed, which shows that the message
    // follows the choice in force when the failure is put into words.
    InterfaceLanguage::application().setChoice(QStringLiteral("en"));
    EXPECT_EQ(
        failure(prepare(id)), QStringLiteral("AmneziaWG parameter H2 equals the type of another message."));
    InterfaceLanguage::application().setChoice(std::nullopt);

    // A sound one connects.
    subscription.servers[0].config.replace(QStringLiteral("H2 = 7"), QStringLiteral("H2 = 8"));
    // There is no refresh after this change, so the "H2 = 8" found below can come only from what
    // the service hands out during prepare(), not from the configuration cached earlier.
    service.setSubscription(codeA, subscription);
    const auto outcome = prepare(id);
    ASSERT_TRUE(outcome.value) << qPrintable(failure(outcome));
    EXPECT_TRUE(outcome.value->secret.config.contains(QStringLiteral("H2 = 8")));
}

TEST_F(Prepare, SubscriptionServerGetsTheDevicesKeyAndTheWait)
{
    auto subscription = *service.subscription(codeA);
    // A wait of 3 differs from the 0 an own profile gets, so the value must have come from the
    // service.
    subscription.servers[0].wait = 3;
    service.setSubscription(codeA, subscription);
    const QString id = subscribe();

    const auto outcome = prepare(id);
    ASSERT_TRUE(outcome.value) << qPrintable(failure(outcome));
    EXPECT_EQ(outcome.value->name, QStringLiteral("Амстердам"));
    EXPECT_EQ(outcome.value->wait, 3);
    EXPECT_EQ(outcome.value->secret.profileID, id);
    EXPECT_EQ(outcome.value->secret.expires, subscription.expiresAt);
    EXPECT_EQ(service.requests(Endpoint::connect).last().path, QStringLiteral("/api/v1/servers/1/connect"));

    // Without the multiline option ^ and $ would match only at the ends of the whole
    // configuration, not around the key's line.
    static const QRegularExpression keyLine(
        QStringLiteral("^PrivateKey = (\\S+)$"), QRegularExpression::MultilineOption);
    const auto match = keyLine.match(outcome.value->secret.config);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(outcome.value->secret.config);
    // The configuration holds the key as base64 text and the entry holds raw bytes, so the text is
    // decoded before comparing.
    EXPECT_EQ(QByteArray::fromBase64(match.captured(1).toLatin1()), only().key);
    EXPECT_TRUE(outcome.value->secret.config.startsWith(QStringLiteral("[Interface]\nPrivateKey = ")));
}

TEST_F(Prepare, UnreachableServiceFallsBackToTheCachedConfiguration)
{
    auto subscription = *service.subscription(codeA);
    // Leaves node 2 without a configuration in the profile, so nothing is cached for it, while
    // node 1 keeps one to fall back on.
    subscription.servers[1].configInProfile = false; // never connected before
    subscription.servers[0].wait = 5;
    service.setSubscription(codeA, subscription);
    const QString cached = subscribe();

    // Set without a count, unlike the answers given for one request: both preparations below need
    // the connection to be dropped.
    service.answer(Endpoint::connect, Answer { 200, "{}", Answer::Delivery::drop });
    const auto outcome = prepare(cached);
    ASSERT_TRUE(outcome.value) << qPrintable(failure(outcome));
    EXPECT_EQ(outcome.value->wait, 0); // the service's wait is not known offline
    EXPECT_TRUE(outcome.value->secret.config.contains(QStringLiteral("Endpoint = 203.0.113.1:51820")));
    EXPECT_TRUE(outcome.value->secret.config.contains(QStringLiteral("PrivateKey = ")));

    // Node 2 has no cached configuration, so the lost connection itself becomes the failure. Only
    // the start is compared, as transport details may follow.
    const auto first = prepare(rowOf(QStringLiteral("2")));
    EXPECT_TRUE(failure(first).startsWith(QStringLiteral("Нет связи с сервисом подписки.")))
        << qPrintable(failure(first));
}

TEST_F(Prepare, UnusableSubscriptionsAndServersAreRefused)
{
    const QString id = subscribe();
    // A copy, because the refreshes below change the stored entry.
    const SubscriptionEntry entry = only();

    // The last refresh dropped the server.
    service.removeServer(codeA, QStringLiteral("1"));
    refresh(entry);
    EXPECT_EQ(failure(prepare(id)), QStringLiteral("Сервер больше недоступен. Выберите другой."));
    // A well-formed id of an own profile that was never stored gets the same refusal as a server
    // that went away.
    EXPECT_EQ(failure(prepare(QStringLiteral("local:00000000-0000-0000-0000-000000000000"))),
        QStringLiteral("Сервер больше недоступен. Выберите другой."));

    // Expired: the title and the state in lower case.
    auto subscription = *service.subscription(codeA);
    // One minute before the test clock's now. The store learns of it only through the refresh
    // below.
    subscription.expiresAt = clock.current.toSecsSinceEpoch() - 60;
    service.setSubscription(codeA, subscription);
    refresh(entry);
    const auto connects = service.requests(Endpoint::connect).size();
    // Node 2 is used because node 1 was removed above and would be refused for that reason
    // instead.
    EXPECT_EQ(failure(prepare(rowOf(QStringLiteral("2")))),
        QStringLiteral("Подписка «Семья»: срок подписки истёк."));
    EXPECT_EQ(service.requests(Endpoint::connect).size(), connects); // not asked at all
}

TEST_F(Prepare, ServiceRefusalIsPassedOnUnchanged)
{
    const QString id = subscribe();
    // Given for one request. The code "server_full" comes back as a message that names the server.
    service.answer(Endpoint::connect, Answer::error(503, QStringLiteral("server_full")), 1);
    EXPECT_EQ(
        failure(prepare(id)), QStringLiteral("На сервере «Амстердам» нет свободных мест. Выберите другой."));
}

TEST_F(Prepare, SplitDomainsAreResolvedAndTheUnresolvedNamed)
{
    const QString id = addOwn(ownConfig);
    // One literal network, one name the table knows and one it does not, so a single preparation
    // shows all three outcomes.
    setOptions(SplitMode::except,
        { QStringLiteral("10.0.0.0/8"), QStringLiteral("one.example"), QStringLiteral("none.example") });
    model->setMessage(QStringLiteral("earlier failure"));

    const auto outcome = prepare(id);
    ASSERT_TRUE(outcome.value) << qPrintable(failure(outcome));
    // The name and its "www." twin are asked at once: their addresses come in either order.
    ASSERT_TRUE(outcome.value->secret.exclude);
    // With the literal network taken off the front, the list holds just the resolved addresses. It
    // is compared with followedRoutes further down, so the network must stay out of it.
    QStringList excluded = *outcome.value->secret.exclude;
    ASSERT_EQ(excluded.size(), 3);
    EXPECT_EQ(excluded.takeFirst(), QStringLiteral("10.0.0.0/8"));
    excluded.sort();
    EXPECT_EQ(excluded, (QStringList { QStringLiteral("192.0.2.10/32"), QStringLiteral("192.0.2.11/32") }));
    EXPECT_EQ(model->message(), QStringLiteral("Не удалось определить адреса: none.example"));
    // The names stay followed while the tunnel is up, starting from these addresses.
    EXPECT_TRUE(outcome.value->followed.contains(QStringLiteral("one.example")));
    EXPECT_TRUE(outcome.value->followed.contains(QStringLiteral("none.example")));
    QStringList routed = outcome.value->followedRoutes;
    routed.sort();
    EXPECT_EQ(routed, excluded);

    // With split tunnelling off the list is not even looked at.
    setOptions(SplitMode::off, { QStringLiteral("none.example") });
    // The list still holds a name that cannot be resolved, so the empty message shows that no
    // lookup was reported.
    ASSERT_TRUE(prepare(id).value);
    EXPECT_EQ(model->message(), QString());
}

TEST_F(Prepare, ShapingFailuresBecomeTheirMessages)
{
    const QString id = addOwn(ownConfig);
    // Neither name resolves, so nothing is left to send through the tunnel and preparation fails.
    // In the except case above an unresolved name was merely reported.
    setOptions(SplitMode::only, { QStringLiteral("none.example"), QStringLiteral("also.none.example") });
    EXPECT_EQ(failure(prepare(id)),
        QStringLiteral("Раздельное туннелирование: список адресов пуст или домены не найдены."));

    Saved record = model->saved();
    // Split tunnelling goes off first, or its empty list would be refused again and hide the DNS
    // failure.
    record.options.split = SplitMode::off;
    record.options.customDNS = true;
    // One sound address does not save the list: the second entry is enough for a refusal.
    record.options.dns = QStringLiteral("1.1.1.1, not-an-address");
    ASSERT_TRUE(commitWhole(*model, record));
    EXPECT_EQ(failure(prepare(id)), QStringLiteral("Проверьте адреса DNS в настройках."));
}

} // namespace
