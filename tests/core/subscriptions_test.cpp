/*
 * Drives the store through the life of a subscription at the test service: adding, refreshing,
 * lapsing, revocation, removal, and the store going away in mid-request. Adding checks the link,
 * stores a hardware id and a pending key, registers the device, and then fetches the profile with
 * the token it was given. The tests compare what the store publishes with what the service
 * recorded, and in places with the keychain. Where the order of events matters, the service is
 * left hanging so that a request stays out while the test changes something, and is then released.
 */
#include "core/row_id.h"
#include "lifecycle_support.h"
#include "platform/system_info.h"
#include "records/errors.h"
#include "service/device_key.h"
#include "service/service_endpoints.h"
#include "service/service_reply.h"
#include "support/store_helpers.h"
#include "support/transport_errors.h"
#include "vpn/async.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>

namespace {

using Endpoint = SubscriptionService::Endpoint;
using Answer = SubscriptionService::Answer;
using Delivery = Answer::Delivery;

// Matches the way row ids spell a UUID: no braces, upper case.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Registration sends the public half as base64 text. Deriving it from the stored private key lets
// a test check that both belong together.
QString publicKeyOf(const QByteArray &key)
{
    return QString::fromLatin1(DeviceKey::publicKey(key).value().toBase64());
}

TEST_F(Lifecycle, AddingBindsTheDeviceRefreshesAndSelectsTheFirstServer)
{
    // The blanks and the newline around the link must be dropped before it is checked, as happens
    // with pasted text.
    EXPECT_EQ(add(QStringLiteral("  ") + service.link(codeA) + QStringLiteral("\n")), QString());

    const Saved &saved = model->saved();
    ASSERT_TRUE(saved.hwid.has_value());
    // An upper-case UUID without braces: groups of 8, 4, 4, 4 and 12 hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(*saved.hwid)
                    .hasMatch());
    // Once the registration succeeds the key belongs to the entry, so it must no longer be kept as
    // pending.
    EXPECT_FALSE(saved.pendingKey.has_value());

    const SubscriptionEntry &entry = only();
    const auto devices = service.devices();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(entry.key.size(), 32);
    EXPECT_EQ(entry.token, devices[0].token);
    EXPECT_EQ(entry.origin, service.origin());
    // The fingerprint is taken over the path "/s/" and the code, without the origin.
    EXPECT_EQ(entry.link, ServiceEndpoints::linkFingerprint(QStringLiteral("/s/") + codeA));
    EXPECT_EQ(devices[0].details.value(QStringLiteral("public_key")), publicKeyOf(entry.key));
    EXPECT_EQ(devices[0].details.value(QStringLiteral("hwid")), *saved.hwid);
    EXPECT_EQ(devices[0].details.value(QStringLiteral("platform")), QStringLiteral("linux"));
    // The distribution where os-release names one (its reading is tested with a fake root).
    EXPECT_EQ(devices[0].details.value(QStringLiteral("os_version")), SystemInfo::current().osDescription());
    EXPECT_FALSE(devices[0].details.value(QStringLiteral("os_version")).isEmpty());

    ASSERT_TRUE(entry.profile.has_value());
    EXPECT_EQ(entry.profile->subscription.title, QStringLiteral("Семья"));
    EXPECT_EQ(entry.profile->servers.size(), 2);
    // The refresh that belongs to adding is stamped with the test clock, which has not moved.
    EXPECT_EQ(entry.refreshedAt, clock.current);
    EXPECT_FALSE(entry.lapsed);
    EXPECT_EQ(saved.selected, QStringLiteral("sub:") + idText(entry.id) + QStringLiteral(":1"));

    // What was published is what the keychain holds.
    ASSERT_EQ(keychain.items.size(), 1);
    // Decoding the stored item and comparing whole records catches a field that was published but
    // not written.
    EXPECT_EQ(Saved::decode(keychain.items.first()).value(), saved);

    const auto registration = service.requests(Endpoint::registration);
    ASSERT_EQ(registration.size(), 1);
    EXPECT_EQ(registration[0].path, QStringLiteral("/s/") + codeA + QStringLiteral("/devices"));
    // The profile is asked for with the device token from the registration, not with the code in
    // the link.
    EXPECT_EQ(service.requests(Endpoint::profile).first().headers.value(QStringLiteral("authorization")),
        QStringLiteral("Bearer ") + entry.token);
}

// A key is made for each subscription, while the hardware id is made once and sent with both
// registrations.
TEST_F(Lifecycle, TwoSubscriptionsHaveTheirOwnKeysAndOneHardwareId)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    ASSERT_EQ(addSubscription(service.link(codeB)), nullptr);
    const auto &subscriptions = model->saved().subscriptions;
    ASSERT_EQ(subscriptions.size(), 2);
    EXPECT_NE(subscriptions[0].key, subscriptions[1].key);
    const auto devices = service.devices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(
        devices[0].details.value(QStringLiteral("hwid")), devices[1].details.value(QStringLiteral("hwid")));
    EXPECT_NE(devices[0].details.value(QStringLiteral("public_key")),
        devices[1].details.value(QStringLiteral("public_key")));
}

TEST_F(Lifecycle, TheSameLinkTwiceIsRefusedBeforeAnyRequest)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    // A copy, not a reference, so that the comparison at the end can notice a change.
    const Saved before = model->saved();
    const auto requests = service.requests().size();
    EXPECT_EQ(add(service.link(codeA)), QStringLiteral("Эта подписка уже добавлена."));
    EXPECT_EQ(service.requests().size(), requests);
    EXPECT_EQ(model->saved(), before);
}

TEST_F(Lifecycle, AKnownDeviceTokenIsRefusedAndNothingIsStored)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    const QString token = only().token;
    // The service answers the link for codeB with the token already held for codeA. The link is
    // new, so the duplicate can be noticed only after the request went out, by the token.
    service.answer(Endpoint::registration,
        Answer {
            200, QJsonDocument(QJsonObject { { "device_token", token } }).toJson(QJsonDocument::Compact) });
    EXPECT_EQ(add(service.link(codeB)), QStringLiteral("Эта подписка уже добавлена."));
    EXPECT_EQ(model->saved().subscriptions.size(), 1);
    // The key made for the refused binding stays pending, as the registration did not turn into an
    // entry.
    EXPECT_TRUE(model->saved().pendingKey.has_value());
}

struct RefusedRegistration {
    const char *what;
    Answer answer;
    const char *message;
    // Whether the pending key survives the refusal, and so whether the next attempt sends the same
    // public key.
    bool keepsKey;
};

// One byte over the limit. It has to stand above the table, which copies it: objects at namespace
// scope in one file are initialized in the order they are defined.
const QByteArray oversized(ServiceReply::maxBody + 1, ' ');

// Only "key_unavailable" drops the key, since the service will not take that key again; after any
// other failure here it is kept for the retry. The redirect carries a well-formed token, so the
// case fails if the body is read in spite of the status.
const RefusedRegistration refusedRegistrations[] = {
    { "rate limited", Answer::error(429, QStringLiteral("rate_limited")),
        "Слишком много запросов. Повторите через минуту.", true },
    { "key unavailable", Answer::error(409, QStringLiteral("key_unavailable")),
        "Это устройство было отключено от подписки. Добавьте её ещё раз.", false },
    { "device limit", Answer::error(403, QStringLiteral("device_limit_reached")),
        "Достигнут лимит устройств подписки. Отключите одно из устройств в личном кабинете.", true },
    { "unknown link", Answer::error(404, QStringLiteral("subscription_not_found")),
        "Подписка не найдена. Проверьте ссылку — возможно, она была перевыпущена.", true },
    { "server error", Answer { 500, "oops" }, "Сервис подписки ответил ошибкой (HTTP 500).", true },
    { "no token", Answer { 200, R"({"token":"x"})" }, "Сервис подписки ответил ошибкой (HTTP 200).", true },
    { "token not a string", Answer { 200, R"({"device_token":5})" },
        "Сервис подписки ответил ошибкой (HTTP 200).", true },
    { "malformed JSON", Answer { 200, R"({"device_token":)" }, "Сервис подписки ответил ошибкой (HTTP 200).",
        true },
    { "redirect", Answer { 302, R"({"device_token":"x"})", Delivery::redirect },
        "Сервис подписки ответил ошибкой (HTTP 302).", true },
    { "oversized", Answer { 200, oversized, Delivery::chunked }, "Сервис прислал слишком большой ответ.",
        true },
};

TEST_F(Lifecycle, RefusedRegistrationsStoreNothingAndKeepOrDropTheKey)
{
    for (const auto &c : refusedRegistrations) {
        SCOPED_TRACE(c.what);
        // Given for one request, so the retry below reaches the service's normal behaviour.
        service.answer(Endpoint::registration, c.answer, 1);
        EXPECT_EQ(add(service.link(codeA)), QString::fromUtf8(c.message));
        EXPECT_TRUE(model->saved().subscriptions.isEmpty());
        EXPECT_TRUE(model->saved().hwid.has_value());
        EXPECT_EQ(model->saved().pendingKey.has_value(), c.keepsKey);

        // The retry goes through, with the same key unless the service refused it.
        const auto first = service.requests(Endpoint::registration).last();
        EXPECT_EQ(add(service.link(codeA)), QString());
        const auto retry = service.requests(Endpoint::registration).last();
        // Reads a member from the JSON body the service received. A missing member gives an empty
        // string.
        const auto sent = [](const SubscriptionService::Request &request, const char *member) {
            return QJsonDocument::fromJson(request.body).object().value(QLatin1String(member)).toString();
        };
        EXPECT_EQ(sent(retry, "hwid"), sent(first, "hwid"));
        // Compares two truths: the keys must be equal where the key is kept and must differ where
        // it was dropped.
        EXPECT_EQ(sent(retry, "public_key") == sent(first, "public_key"), c.keepsKey);
        EXPECT_EQ(publicKeyOf(only().key), sent(retry, "public_key"));
        // Clears the way for the next round, in which the same link would otherwise be refused as
        // already added. The removal has to settle before that round starts.
        model->removeSubscription(only().id);
        settled(*model);
    }
    // The path must not turn up among the requests, which shows that the redirect was answered
    // with an error and not followed.
    for (const auto &request : service.requests())
        EXPECT_NE(request.path, QStringLiteral("/elsewhere"));
}

TEST_F(Lifecycle, UnreachableOrSilentServiceKeepsThePendingKey)
{
    // Port 1 on the loopback address, where no service is expected to listen, so the connection
    // fails at once.
    const QString unreachable = QStringLiteral("https://127.0.0.1:1/s/") + codeA;
    EXPECT_THROW(std::rethrow_exception(addSubscription(unreachable)), TransportError);
    ASSERT_TRUE(model->saved().pendingKey.has_value());
    const QByteArray key = *model->saved().pendingKey;

    // A short limit keeps the test quick. The store is opened again to take up the new timing,
    // which also shows that the pending key outlives the store object.
    timing.request = std::chrono::milliseconds(300);
    openStore();
    // The service accepts the request and stays silent, so the attempt ends by the time limit.
    // Hanging is switched off before the checks, so nothing after them is left waiting.
    service.https().setHanging(true);
    const auto silent = addSubscription(service.link(codeA));
    service.https().setHanging(false);
    const auto code = transportCode(silent);
    EXPECT_TRUE(timedOut(code)) << code.value_or(-1);
    EXPECT_TRUE(model->saved().subscriptions.isEmpty());
    // Neither the failed connection, nor the reopening, nor the timeout may replace the key.
    EXPECT_EQ(model->saved().pendingKey, key);
}

TEST_F(Lifecycle, TheIdentityMustBeStoredAndUsableBeforeTheServiceIsAsked)
{
    // The first write to the keychain fails. The hardware id must then be absent from the store as
    // well, as it would otherwise be published without having been stored.
    keychain.addFailure = FakeKeychain::unavailable();
    EXPECT_EQ(add(service.link(codeA)), QStringLiteral("Не удалось сохранить профиль в связку ключей."));
    EXPECT_FALSE(model->saved().hwid.has_value());
    keychain.addFailure.reset();

    Saved damagedKey = model->saved();
    // One byte short of the 32 a key has. The hardware id is set too, so the identity is complete
    // apart from the size of the key.
    damagedKey.pendingKey = QByteArray(31, 'k');
    damagedKey.hwid = QStringLiteral("6F1C2B9E-0D4A-4B8E-9C3F-2A7D5E1B0C44");
    ASSERT_TRUE(commitWhole(*model, damagedKey).has_value());
    EXPECT_EQ(add(service.link(codeA)), DeviceKey::failureText(DeviceKey::Failure::wrongSize));
    // Covers both halves of the test: neither the failed write nor the damaged key let a request
    // out.
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(model->saved().subscriptions.isEmpty());
}

TEST_F(Lifecycle, LinksAreValidatedBeforeAnything)
{
    // The wrong scheme has a message of its own; a code of the wrong form and an added query share
    // the one that shows the expected shape.
    const std::pair<QString, const char *> cases[] = {
        { QStringLiteral("http://127.0.0.1/s/") + codeA, "Ссылка подписки должна начинаться с https://" },
        { service.link(QStringLiteral("short")), "Ожидается ссылка подписки вида https://…/s/…" },
        { service.link(codeA) + QStringLiteral("?x=1"), "Ожидается ссылка подписки вида https://…/s/…" },
    };
    for (const auto &[link, message] : cases)
        EXPECT_EQ(add(link), QString::fromUtf8(message)) << qPrintable(link);
    EXPECT_TRUE(service.requests().isEmpty());
    // Not even a hardware id is made for a link that fails these checks.
    EXPECT_FALSE(model->saved().hwid.has_value());
}

TEST_F(Lifecycle, RefreshFollowsLapseRecoveryAndServiceErrors)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    const SubscriptionEntry added = only();

    // Moves the clock on, so that refreshedAt can be told from the time of adding.
    clock.current = clock.current.addSecs(60);
    service.setRefusal(codeA, SubscriptionService::Refusal::exhausted);
    model->setMessage(QStringLiteral("old"));
    refresh(added);
    // A lapse counts as an answer from the service: the time of refresh advances, the cached
    // profile stays, and the message on show is left alone.
    EXPECT_TRUE(only().lapsed);
    EXPECT_EQ(only().lapseCode, QStringLiteral("traffic_exhausted"));
    EXPECT_EQ(only().refreshedAt, clock.current);
    EXPECT_EQ(only().profile, added.profile);
    EXPECT_EQ(model->message(), QStringLiteral("old"));

    service.setRefusal(codeA, SubscriptionService::Refusal::none);
    // A refresh that succeeds clears both the flag and the code.
    refresh(added);
    EXPECT_FALSE(only().lapsed);
    EXPECT_FALSE(only().lapseCode.has_value());

    // Every failure in the table must leave the entry exactly like this copy.
    const SubscriptionEntry before = only();
    struct Case {
        const char *what;
        Answer answer;
        const char *message; // nullptr: nothing shown
        const char *outcome = nullptr; // what the one who asked hears; nullptr: the message
    };
    // A failure is reported in two ways: as the message shown in the interface and as the text
    // returned to the caller. They are the same unless a row gives its own outcome. Each row has
    // at least one of the two, which the comparison in the loop relies on.
    const Case cases[] = {
        { "server error", Answer { 500, "" }, "Не удалось обновить подписку «Семья» (HTTP 500)." },
        { "redirect", Answer { 301, "{}", Delivery::redirect },
            "Не удалось обновить подписку «Семья» (HTTP 301)." },
        { "malformed JSON", Answer { 200, "{\"subscription\":" },
            "Сервис прислал некорректный профиль подписки «Семья»." },
        { "bad server id",
            Answer {
                200, R"({"subscription":{"title":"x","expires_at":1},"servers":[{"id":"1a","name":"n"}]})" },
            "Сервис прислал некорректный профиль подписки «Семья»." },
        { "oversized", Answer { 200, QByteArray(ServiceReply::maxBody + 1, ' ') },
            "Сервис прислал слишком большой ответ.",
            "Не удалось обновить подписку «Семья»: Сервис прислал слишком большой ответ." },
        // The connection cut: silent in the interface, but whoever asked hears of it.
        { "dropped", Answer { 200, "{}", Delivery::drop }, nullptr,
            "Не удалось обновить подписку «Семья»: Нет связи с сервисом подписки. (Connection closed)" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Planted anew each round, so a failure that should stay silent is seen to leave it in
        // place.
        model->setMessage(QStringLiteral("old"));
        service.answer(Endpoint::profile, c.answer, 1);
        const auto outcome = refresh(before);
        EXPECT_EQ(model->message(), c.message ? QString::fromUtf8(c.message) : QStringLiteral("old"));
        // Falls back to the shown message where the row has no text of its own: "server error"
        // must return what it shows, while "dropped" returns a text although it shows nothing.
        EXPECT_EQ(outcome, QString::fromUtf8(c.outcome ? c.outcome : c.message));
        EXPECT_EQ(only(), before);
    }
    // A refresh that went through has nothing to report.
    EXPECT_EQ(refresh(before), std::nullopt);
}

TEST_F(Lifecycle, RefreshCodesBecomeLapseCodes)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    // With status 401 neither an unknown code nor an empty body matters: both become
    // "invalid_token". With 403 the code is taken over when the body is as expected. The last body
    // has an extra member beside a code that is otherwise known, and the result is the general
    // "access_denied".
    const std::pair<Answer, const char *> cases[] = {
        { Answer::error(401, QStringLiteral("unknown")), "invalid_token" },
        { Answer { 401, "" }, "invalid_token" },
        { Answer::error(403, QStringLiteral("subscription_expired")), "subscription_expired" },
        { Answer { 403, R"({"error":"traffic_exhausted","left":0})" }, "access_denied" },
    };
    for (const auto &[answer, code] : cases) {
        service.answer(Endpoint::profile, answer, 1);
        // The entry is read afresh each time, as the round before changed its lapse code. It is
        // still there after a 401 with these bodies, unlike after a revocation.
        refresh(only());
        EXPECT_TRUE(only().lapsed) << code;
        EXPECT_EQ(only().lapseCode, QString::fromUtf8(code));
    }
}

TEST_F(Lifecycle, RevokedSubscriptionDisappearsWithAMessage)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    // The service now disowns the token. Unlike a lapse, this removes the whole entry, along with
    // the selection that pointed at one of its servers.
    service.revoke(only().token);
    refresh(only());
    EXPECT_TRUE(model->saved().subscriptions.isEmpty());
    EXPECT_FALSE(model->saved().selected.has_value());
    EXPECT_EQ(model->message(),
        QStringLiteral(
            "Это устройство отключено от подписки «Семья». Чтобы вернуть доступ, добавьте ссылку заново."));
}

TEST_F(Lifecycle, RefreshKeepsCachedConfigurationsTheProfileOmits)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    auto subscription = *service.subscription(codeA);
    const QString newer = issuedConfig + QStringLiteral("PersistentKeepalive = 25\n");
    // The next profile leaves out the first server's configuration and brings a changed one for
    // the second. The first must be kept from the cache and the second replaced, so a merge that
    // always prefers one side fails.
    subscription.servers[0].configInProfile = false;
    subscription.servers[1].config = newer;
    service.setSubscription(codeA, subscription);
    refresh(only());
    ASSERT_TRUE(only().profile.has_value());
    EXPECT_EQ(only().profile->servers[0].config, issuedConfig);
    EXPECT_EQ(only().profile->servers[1].config, newer);
}

TEST_F(Lifecycle, ASubscriptionRemovedDuringItsRefreshStaysRemoved)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    // A copy: the stored entry is gone by the time the late answer arrives.
    const SubscriptionEntry entry = only();
    service.revoke(entry.token); // the late answer would otherwise remove it with a message
    service.https().setHanging(true);
    // Started but not awaited, so that the removal below falls between the request and its answer.
    auto refreshing = model->refreshSubscription(entry);
    model->removeSubscription(entry.id);
    settled(*model);
    // Emptied after the removal has settled and before the answer is let through, so any later
    // text can come only from the refresh.
    model->setMessage(QString());
    service.https().setHanging(false);
    const auto outcome = awaitTask(std::move(refreshing));
    EXPECT_EQ(outcome.error, nullptr);
    EXPECT_TRUE(model->saved().subscriptions.isEmpty());
    EXPECT_EQ(model->message(), QString());
    // One request from adding and one from the refresh, which proves that the refresh did go out
    // and was not simply skipped.
    EXPECT_EQ(service.requests(Endpoint::profile).size(), 2);
}

TEST_F(Lifecycle, RefreshNowWaitsForNoOneAndSkipsWhileBusy)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    const auto profileRequests = service.requests(Endpoint::profile).size();
    // While the store is busy the call returns without an error and without a request, so a null
    // result does not mean that a refresh took place.
    model->setBusy(true);
    EXPECT_EQ(awaitTask(model->refreshNow(only())), nullptr);
    EXPECT_EQ(service.requests(Endpoint::profile).size(), profileRequests);
    model->setBusy(false);

    service.setRefusal(codeA, SubscriptionService::Refusal::denied);
    // A refusal by the service is recorded as a lapse and is not returned as a problem. The busy
    // state must also be released on this path.
    EXPECT_EQ(awaitTask(model->refreshNow(only())), nullptr);
    EXPECT_EQ(only().lapseCode, QStringLiteral("access_denied"));
    EXPECT_FALSE(model->busy());
}

TEST_F(Lifecycle, ANewBindingClearsOutRevokedOlderOnesAtTheSameService)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    // The revocation happens at the service only; the store still holds the entry until something
    // asks about it.
    service.revoke(only().token);
    model->setMessage(QString());
    ASSERT_EQ(addSubscription(service.link(codeB)), nullptr);
    // Adding the second link makes the store find out about the first and drop it. No message
    // appears, in contrast to a refresh that meets a revoked token.
    ASSERT_EQ(model->saved().subscriptions.size(), 1);
    EXPECT_EQ(only().profile->subscription.title, QStringLiteral("Работа"));
    EXPECT_EQ(model->message(), QString());
}

TEST_F(Lifecycle, OlderBindingsThatStillWorkAreLeftAlone)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    const SubscriptionEntry older = only();
    // An expired subscription is refused as well, but its binding still exists, so it must not be
    // cleared out.
    service.setRefusal(codeA, SubscriptionService::Refusal::expired);
    ASSERT_EQ(addSubscription(service.link(codeB)), nullptr);
    ASSERT_EQ(model->saved().subscriptions.size(), 2);
    // The probe reads the answer for its verdict only.
    EXPECT_EQ(model->saved().subscriptions[0], older);
}

TEST_F(Lifecycle, FindNodeMatchesRowIds)
{
    ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
    const QString id = idText(only().id);
    // Subscribing gives nodes 1 and 2, so ":3" is a well-formed id without a server. In the second
    // row the node reads ":1", which is not the id "1".
    const std::pair<QString, std::optional<QString>> cases[] = {
        { QStringLiteral("sub:") + id + QStringLiteral(":2"), QStringLiteral("2") },
        { QStringLiteral("sub::") + id + QStringLiteral("::1"),
            std::nullopt }, // the third piece keeps its ":"
        { QStringLiteral("sub:") + id.toLower() + QStringLiteral(":1"), std::nullopt },
        { QStringLiteral("sub:") + id + QStringLiteral(":3"), std::nullopt },
        { QStringLiteral("sub:") + id, std::nullopt },
        { QStringLiteral("local:") + id + QStringLiteral(":1"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const auto &[row, node] : cases) {
        const auto found = model->findNode(row);
        // Reduces the match to the node's id, so found and not found can be compared in one
        // expression.
        EXPECT_EQ(found ? std::optional(found->second.id) : std::nullopt, node) << qPrintable(row);
        if (found) {
            EXPECT_EQ(found->first, only());
        }
    }
    // The counterpart of the second row above: an extra colon before the UUID is passed over, and
    // the node is still "1".
    EXPECT_TRUE(model->findNode(QStringLiteral("sub::") + id + QStringLiteral(":1")).has_value());
}

} // namespace

namespace {

// The store goes while a request of each kind is out: what awaits it ends
// quietly once the answer comes, touching nothing of the store.
TEST_F(Lifecycle, AStoreThatGoesWhileARequestIsOutEndsItsWorkQuietly)
{
    struct Case {
        const char *what;
        bool added; // the subscription is there first
        // Takes the entry by value, so it is copied into the coroutine's frame and outlives the
        // call. The lambdas that are coroutines themselves capture nothing, since captures live in
        // the lambda object and not in the frame; the one that captures the link only passes on a
        // task. The store reference dangles once the model is reset, so nothing may use it after a
        // co_await.
        std::function<QCoro::Task<>(Model &, SubscriptionEntry)> start;
    };
    const QString link = service.link(codeA);
    const Case cases[] = {
        { "adding", false, [link](Model &store, SubscriptionEntry) { return store.addSubscription(link); } },
        { "refreshing", true,
            [](Model &store, SubscriptionEntry entry) -> QCoro::Task<> {
                const auto problem = co_await store.refreshSubscription(entry);
                // Turns a reported problem into an exception, so that it reaches the check at the
                // end and is not lost with the task.
                if (problem) throw ClientError(*problem);
            } },
        { "connecting", true,
            [](Model &store, SubscriptionEntry entry) -> QCoro::Task<> {
                co_await store.prepare(RowID::ofNode(entry.id, QStringLiteral("1")).text());
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The round before destroyed the store, so each round opens a new one.
        openStore();
        SubscriptionEntry entry;
        if (c.added) {
            // A subscription stored in an earlier round is used again: adding the same link twice
            // would be refused.
            if (model->saved().subscriptions.isEmpty()) {
                ASSERT_EQ(addSubscription(link), nullptr);
            }
            entry = only();
        }
        // Counted before the work starts, so the wait below reacts to this round's request and not
        // to one made while adding.
        const int before = service.https().requestCount();
        service.https().setHanging(true);
        auto work = c.start(*model, entry);
        // The request has to be out before the store goes, or the test would only show work that
        // never began.
        ASSERT_TRUE(settle([&] { return service.https().requestCount() > before; })) << "no request went out";

        // The order is the point of the test: the store is destroyed first, and only then is the
        // answer let through to the coroutine still waiting for it.
        model.reset();
        service.https().setHanging(false);
        const std::exception_ptr ended = awaitTask(std::move(work));
        // Ending normally and ending as cancelled both count as quiet. Any other exception fails
        // the case and is shown by its text.
        EXPECT_TRUE(!ended || isCancelled(ended)) << qPrintable(errorText(ended));
    }
}

} // namespace
