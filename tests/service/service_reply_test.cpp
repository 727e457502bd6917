/*
 * Tests how replies of the subscription service are interpreted. Status and body of a refusal
 * become a verdict on the device or subscription, and an error code becomes a message for the
 * user. Profile and connection bodies are validated and decoded. Most tests run over tables; the
 * profile table starts from one valid document and applies a single change per row, so that a
 * refusal can be traced to that change.
 */
#include "service/service_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Verdict = ServiceReply::Verdict;

// Flattens the variant into text, so that the table can state its expectations as plain strings
// and a failure prints readably. A verdict that is neither a revocation nor a lapse reads as none.
QString verdictText(const Verdict &verdict)
{
    if (std::holds_alternative<ServiceReply::Revoked>(verdict)) return QStringLiteral("revoked");
    if (const auto *lapse = std::get_if<ServiceReply::Lapse>(&verdict))
        return QStringLiteral("lapse ") + lapse->code;
    return QStringLiteral("none");
}

struct VerdictCase {
    qint64 status;
    const char *body;
    const char *verdict;
};

// The status is weighed before the code. Under 401 only the exact code device_revoked revokes;
// anything else, even subscription_expired, becomes invalid_token. Under 403 the codes for expiry
// and used-up traffic are kept, and the rest, device_revoked included, becomes access_denied. With
// other statuses there is no verdict, whatever the body says.
const VerdictCase verdictCases[] = {
    { 401, "", "lapse invalid_token" },
    { 401, R"({"error":"device_revoked"})", "revoked" },
    { 401, R"({"error":"Device_Revoked"})", "lapse invalid_token" },
    { 401, R"({"error":"subscription_expired"})", "lapse invalid_token" },
    { 403, R"({"error":"subscription_expired"})", "lapse subscription_expired" },
    { 403, R"({"error":"traffic_exhausted"})", "lapse traffic_exhausted" },
    { 403, R"({"error":"device_revoked"})", "lapse access_denied" },
    { 403, "", "lapse access_denied" },
    // An extra numeric member means the body is not an object of strings: no code is read.
    { 403, R"({"error":"traffic_exhausted","retry":5})", "lapse access_denied" },
    { 403, R"(["traffic_exhausted"])", "lapse access_denied" },
    { 403, "not json", "lapse access_denied" },
    { 200, R"({"error":"device_revoked"})", "none" },
    { 404, R"({"error":"device_revoked"})", "none" },
    { 500, "", "none" },
};

TEST(ServiceReply, RefusalsBecomeVerdicts)
{
    for (const auto &c : verdictCases)
        EXPECT_EQ(
            verdictText(ServiceReply::verdict(c.status, QByteArray(c.body))), QString::fromUtf8(c.verdict))
            << c.status << " " << c.body;
}

// One member that is not a string, be it a number, object or null, voids the whole body, even if
// the error member itself is fine. An empty code is still a code and differs from an absent one.
TEST(ServiceReply, ErrorCodeNeedsAnObjectOfStrings)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        { R"({"error":"rate_limited"})", QStringLiteral("rate_limited") },
        { R"({"error":"rate_limited","detail":"slow down"})", QStringLiteral("rate_limited") },
        { R"({"error":""})", QString() },
        { R"({"detail":"no code"})", std::nullopt },
        { R"({"error":7})", std::nullopt },
        { R"({"error":"rate_limited","nested":{}})", std::nullopt },
        { R"({"error":"rate_limited","none":null})", std::nullopt },
        { R"("rate_limited")", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &[body, code] : cases)
        EXPECT_EQ(ServiceReply::errorCode(QByteArray(body)), code) << body;
}

// A profile every check passes; each case below breaks or stretches one thing.
QJsonObject validProfile()
{
    // All optional counters are present, so that each can be broken in turn.
    const QJsonObject subscription { { "title", "Семья" }, { "expires_at", 1798761600 },
        { "device_limit", 5 }, { "devices_used", 1 }, { "traffic_used", 0 }, { "traffic_limit", 1000 },
        { "update_interval", 3600 } };
    // The second server has id 20, which the duplicate row relies on, and no country, which shows
    // that the country is optional.
    const QJsonArray servers {
        QJsonObject { { "id", "1" }, { "name", "Амстердам" }, { "country", "nl" } },
        QJsonObject { { "id", "20" }, { "name", "Frankfurt" } },
    };
    return { { "subscription", subscription }, { "servers", servers } };
}

using Change = std::function<void(QJsonObject &)>;

// Returns a change that sets one member of the subscription, or removes it if the value is
// undefined. The closure copies the value but only the pointer to the key, so the key must outlive
// it; string literals do.
Change setInfo(const char *key, QJsonValue value)
{
    return [=](QJsonObject &profile) {
        // This is a copy, so the edit takes effect only once it is stored back at the end.
        QJsonObject info = profile["subscription"].toObject();
        if (value.isUndefined())
            info.remove(QLatin1String(key));
        else
            info[QLatin1String(key)] = value;
        profile["subscription"] = info;
    };
}

// Does the same for the first server and leaves the second alone.
Change setServer(const char *key, QJsonValue value)
{
    return [=](QJsonObject &profile) {
        // Array and object are both copies, so the object goes back into the array and the array
        // back into the profile. Without either step the row would test an unchanged profile.
        QJsonArray servers = profile["servers"].toArray();
        QJsonObject first = servers[0].toObject();
        if (value.isUndefined())
            first.remove(QLatin1String(key));
        else
            first[QLatin1String(key)] = value;
        servers[0] = first;
        profile["servers"] = servers;
    };
}

// Replaces the servers with the given number of minimal ones. Their ids count up from 0 and so are
// distinct, which leaves the count as the only possible cause of a refusal.
Change serverCount(int count)
{
    return [=](QJsonObject &profile) {
        QJsonArray servers;
        for (int i = 0; i < count; ++i)
            servers.append(QJsonObject { { "id", QString::number(i) }, { "name", "n" } });
        profile["servers"] = servers;
    };
}

struct ProfileCase {
    const char *what;
    Change change;
    bool passes;
};

// Limits come in pairs, the last accepted value next to the first refused one: 2000 and 2001
// servers, an update interval of 604800 seconds (7 days) and 604801. A server id is text of 1 to
// 20 ASCII digits; the accepted 12345678901234567890 exceeds a signed 64-bit integer, so ids must
// not be parsed as numbers. Setting the first id to 20 collides with the second server. A country
// must be text, but its content is not checked.
const ProfileCase profileCases[] = {
    { "as it is", [](QJsonObject &) {}, true },
    { "no servers", serverCount(0), true },
    { "2000 servers", serverCount(2000), true },
    { "2001 servers", serverCount(2001), false },
    { "no subscription", [](QJsonObject &p) { p.remove("subscription"); }, false },
    { "no servers member", [](QJsonObject &p) { p.remove("servers"); }, false },
    { "servers not a list", [](QJsonObject &p) { p["servers"] = QJsonObject(); }, false },
    { "no title", setInfo("title", QJsonValue::Undefined), false },
    { "no expiry", setInfo("expires_at", QJsonValue::Undefined), false },
    { "expiry as text", setInfo("expires_at", "1798761600"), false },
    { "fractional expiry", setInfo("expires_at", 1798761600.5), false },
    { "expiry 0", setInfo("expires_at", 0), true },
    { "expiry -1", setInfo("expires_at", -1), false },
    { "expiry at the end of 9999", setInfo("expires_at", 253402300799LL), true },
    { "expiry after 9999", setInfo("expires_at", 253402300800LL), false },
    { "null counter", setInfo("device_limit", QJsonValue::Null), true },
    { "negative device limit", setInfo("device_limit", -1), false },
    { "negative devices used", setInfo("devices_used", -1), false },
    { "negative traffic used", setInfo("traffic_used", -1), false },
    { "negative traffic limit", setInfo("traffic_limit", -1), false },
    { "counter as text", setInfo("traffic_limit", "5"), false },
    { "update interval 0", setInfo("update_interval", 0), false },
    { "update interval 1", setInfo("update_interval", 1), true },
    { "update interval one week", setInfo("update_interval", 604800), true },
    { "update interval 604801", setInfo("update_interval", 604801), false },
    { "server id 12a", setServer("id", "12a"), false },
    { "server id empty", setServer("id", ""), false },
    { "server id of 20 digits", setServer("id", "12345678901234567890"), true },
    { "server id of 21 digits", setServer("id", "123456789012345678901"), false },
    { "server id with non-ASCII digit", setServer("id", "١٢"), false },
    { "server id as number", setServer("id", 1), false },
    { "duplicate server ids", setServer("id", "20"), false },
    { "server name of spaces", setServer("name", " \t\n "), false },
    { "server name missing", setServer("name", QJsonValue::Undefined), false },
    { "server name of 512 characters", setServer("name", QString(512, u'n')), true },
    { "server name of 513 characters", setServer("name", QString(513, u'n')), false },
    // 512 flags: 2048 code units, 512 user-perceived characters.
    { "server name of 512 flags", setServer("name", QStringLiteral("🇳🇱").repeated(512)), true },
    { "server name of 513 flags", setServer("name", QStringLiteral("🇳🇱").repeated(513)), false },
    { "country as number", setServer("country", 31), false },
    { "country not examined", setServer("country", "not a country"), true },
    { "server not an object", [](QJsonObject &p) { p["servers"] = QJsonArray { 1 }; }, false },
};

TEST(ServiceReply, ProfileChecks)
{
    for (const auto &c : profileCases) {
        // A fresh copy for each row keeps changes from adding up.
        QJsonObject profile = validProfile();
        c.change(profile);
        const auto result = ServiceReply::profile(QJsonDocument(profile).toJson(QJsonDocument::Compact));
        EXPECT_EQ(result.has_value(), c.passes) << c.what;
    }
    // Bodies that no change to a valid object can produce: nothing, another root type and JSON cut
    // short.
    EXPECT_FALSE(ServiceReply::profile("").has_value());
    EXPECT_FALSE(ServiceReply::profile("[]").has_value());
    EXPECT_FALSE(ServiceReply::profile("{\"subscription\":").has_value());
}

TEST(ServiceReply, ProfileDecodesEveryMember)
{
    QJsonObject json = validProfile();
    // The helper returns a function, which is applied here at once. Only the first server gets a
    // config, so the second shows that a missing one decodes as absent.
    setServer("config", "[Interface]\nAddress = 10.0.0.2/32\n")(json);
    const auto profile = ServiceReply::profile(QJsonDocument(json).toJson());
    ASSERT_TRUE(profile.has_value());
    // Positional initialisation: after title and expiry come device limit, devices used, traffic
    // used, traffic limit and update interval. Apart from the expiry, the numbers 5, 1, 0, 1000
    // and 3600 all differ, so swapped fields would be noticed.
    const RemoteProfile expected {
        SubscriptionInfo { QStringLiteral("Семья"), 1798761600, 5, 1, 0, 1000, 3600 },
        { NodeInfo { QStringLiteral("1"), QStringLiteral("Амстердам"), QStringLiteral("nl"),
              QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\n") },
            NodeInfo { QStringLiteral("20"), QStringLiteral("Frankfurt"), std::nullopt, std::nullopt } },
    };
    EXPECT_EQ(*profile, expected);
}

// The wait is clamped to the range 0 to 15: 20 becomes 15 and -5 becomes 0. A missing or null wait
// counts as 0, but one with a fraction or of the wrong type refuses the whole reply, as does a
// missing config.
TEST(ServiceReply, ConnectionReplyLimitsTheWait)
{
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        { R"({"config":"[Interface]"})", 0 },
        { R"({"config":"[Interface]","wait":null})", 0 },
        { R"({"config":"[Interface]","wait":7})", 7 },
        { R"({"config":"[Interface]","wait":15})", 15 },
        { R"({"config":"[Interface]","wait":20})", 15 },
        { R"({"config":"[Interface]","wait":30})", 15 },
        { R"({"config":"[Interface]","wait":-5})", 0 },
        { R"({"config":"[Interface]","wait":2.5})", std::nullopt },
        { R"({"config":"[Interface]","wait":"5"})", std::nullopt },
        { R"({"config":5})", std::nullopt },
        { R"({"wait":5})", std::nullopt },
        { R"([])", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &[body, wait] : cases) {
        const auto reply = ServiceReply::connection(QByteArray(body));
        // Folds refusal and value into one optional, so a refused reply cannot pass for a wait of
        // 0.
        EXPECT_EQ(reply ? std::optional(reply->wait) : std::nullopt, wait) << body;
        if (reply) {
            EXPECT_EQ(reply->config, QStringLiteral("[Interface]"));
        }
    }
}

// Codes are matched with their exact case, so Rate_Limited is treated like an unknown code.
// Unknown and absent codes share a general message that names the HTTP status. Every row passes
// 429, yet the number shows up only in that general message.
TEST(ServiceReply, MessagesForErrorCodes)
{
    const std::pair<std::optional<QString>, const char *> cases[] = {
        { QStringLiteral("subscription_not_found"),
            "Подписка не найдена. Проверьте ссылку — возможно, она была перевыпущена." },
        { QStringLiteral("subscription_expired"), "Срок подписки истёк." },
        { QStringLiteral("traffic_exhausted"), "Трафик подписки израсходован." },
        { QStringLiteral("trial_used"),
            "Пробный период на этом устройстве уже использован. Оформите подписку у поставщика." },
        { QStringLiteral("rate_limited"), "Слишком много запросов. Повторите через минуту." },
        { QStringLiteral("device_limit_reached"),
            "Достигнут лимит устройств подписки. Отключите одно из устройств в личном кабинете." },
        { QStringLiteral("key_unavailable"),
            "Это устройство было отключено от подписки. Добавьте её ещё раз." },
        { QStringLiteral("invalid_token"),
            "Сервис не узнал это устройство. Обновите подписку позже. Если не поможет, удалите её и добавьте "
            "ссылку "
            "заново." },
        { QStringLiteral("access_denied"), "Сервис отказал в доступе к подписке. Обновите её позже." },
        { QStringLiteral("Rate_Limited"), "Сервис подписки ответил ошибкой (HTTP 429)." },
        { QStringLiteral("something_new"), "Сервис подписки ответил ошибкой (HTTP 429)." },
        { std::nullopt, "Сервис подписки ответил ошибкой (HTTP 429)." },
    };
    for (const auto &[code, message] : cases)
        EXPECT_EQ(ServiceReply::message(code, 429), QString::fromUtf8(message))
            << qPrintable(code.value_or(QStringLiteral("none")));
}

} // namespace
