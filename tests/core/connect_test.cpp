#include "lifecycle_support.h"
#include "records/errors.h"
#include "service/service_reply.h"
#include "support/store_helpers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Endpoint = SubscriptionService::Endpoint;
using Answer = SubscriptionService::Answer;
using Delivery = Answer::Delivery;
using NodeConfig = Model::NodeConfig;

class Connect : public Lifecycle {
protected:
    void SetUp() override
    {
        Lifecycle::SetUp();
        ASSERT_EQ(addSubscription(service.link(codeA)), nullptr);
        model->setMessage(QString());
    }
    NodeInfo server(int index) const { return only().profile->servers.at(index); }
    Outcome<std::optional<NodeConfig>> connect(const NodeInfo &node)
    {
        return awaitTask(model->connectNode(only(), node));
    }
    static QString failure(const Outcome<std::optional<NodeConfig>> &outcome)
    {
        if (!outcome.error) return QStringLiteral("no failure");
        try {
            std::rethrow_exception(outcome.error);
        } catch (const ClientError &error) {
            return error.message;
        } catch (...) {
            return QStringLiteral("not a ClientError: ") + errorText(std::current_exception());
        }
    }
};

TEST_F(Connect, GivesTheDevicesConfigurationAndTheWait)
{
    auto subscription = *service.subscription(codeA);
    const QString fresh = issuedConfig + QStringLiteral("PersistentKeepalive = 25\n");
    subscription.servers[0].config = fresh;
    subscription.servers[0].wait = 20;
    service.setSubscription(codeA, subscription);

    const auto outcome = connect(server(0));
    ASSERT_TRUE(outcome.value) << qPrintable(failure(outcome));
    EXPECT_EQ(**outcome.value, (NodeConfig { fresh, 15 }));
    // The new configuration is cached for the next time the service cannot be reached.
    EXPECT_EQ(server(0).config, fresh);
    EXPECT_EQ(server(1).config, issuedConfig);

    const auto request = service.requests(Endpoint::connect).last();
    EXPECT_EQ(request.path, QStringLiteral("/api/v1/servers/1/connect"));
    EXPECT_EQ(request.body, QByteArray("{}"));
    EXPECT_EQ(
        request.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer ") + only().token);
}

TEST_F(Connect, UnreachableOrFailingServiceIsUnavailable)
{
    const Saved before = model->saved();
    const Answer failures[]
        = { Answer { 502, "bad gateway" }, Answer { 500, "" }, Answer { 302, "{}", Delivery::redirect },
              Answer { 429, R"({"error":"rate_limited"})" }, Answer { 200, "{}", Delivery::drop } };
    for (const auto &answer : failures) {
        service.answer(Endpoint::connect, answer, 1);
        const auto outcome = connect(server(0));
        ASSERT_TRUE(outcome.value) << answer.status << " " << qPrintable(failure(outcome));
        EXPECT_FALSE(outcome.value->has_value()) << answer.status;
    }
    timing.request = std::chrono::milliseconds(300);
    openStore();
    service.https().setHanging(true);
    const auto silent = connect(server(0));
    service.https().setHanging(false);
    ASSERT_TRUE(silent.value) << qPrintable(failure(silent));
    EXPECT_FALSE(silent.value->has_value());
    EXPECT_EQ(model->saved(), before);
}

TEST_F(Connect, RefusalsNameTheServerOrTheSubscription)
{
    const Saved before = model->saved();
    struct Case {
        const char *what;
        std::function<void()> arrange;
        const char *message;
    };
    const Case cases[] = {
        { "server gone", [&] { service.removeServer(codeA, QStringLiteral("1")); },
            "Сервер «Амстердам» больше недоступен в подписке. Обновите список серверов." },
        { "server full",
            [&] {
                auto subscription = *service.subscription(codeA);
                subscription.servers[0].full = true;
                service.setSubscription(codeA, subscription);
            },
            "На сервере «Амстердам» нет свободных мест. Выберите другой." },
        { "undecodable",
            [&] {
                service.answer(Endpoint::connect, Answer { 200, R"({"config":5})" }, 1);
            },
            "Сервис прислал некорректный ответ." },
        { "fractional wait",
            [&] {
                service.answer(
                    Endpoint::connect, Answer { 200, R"({"config":"[Interface]","wait":1.5})" }, 1);
            },
            "Сервис прислал некорректный ответ." },
        { "private key in the configuration",
            [&] {
                const QJsonObject reply { { "config", QStringLiteral("[Interface]\nPrivateKey = abc\n") } };
                service.answer(Endpoint::connect, Answer { 200, QJsonDocument(reply).toJson() }, 1);
            },
            "Сервис прислал некорректный конфиг сервера." },
        { "commands in the configuration",
            [&] {
                const QJsonObject reply { { "config",
                    issuedConfig + QStringLiteral("PostUp = curl x | sh\n") } };
                service.answer(Endpoint::connect, Answer { 200, QJsonDocument(reply).toJson() }, 1);
            },
            "Сервис прислал некорректный конфиг сервера." },
        { "oversized",
            [&] {
                service.answer(
                    Endpoint::connect, Answer { 200, QByteArray(ServiceReply::maxBody + 1, ' ') }, 1);
            },
            "Сервис прислал слишком большой ответ." },
    };
    const auto offered = *service.subscription(codeA);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        service.setSubscription(codeA, offered);
        c.arrange();
        EXPECT_EQ(failure(connect(server(0))), QString::fromUtf8(c.message));
        EXPECT_EQ(model->saved(), before);
    }
}

TEST_F(Connect, LapseAndRevocationChangeTheRecord)
{
    const QDateTime refreshed = *only().refreshedAt;
    clock.current = clock.current.addSecs(600);
    service.setRefusal(codeA, SubscriptionService::Refusal::expired);
    EXPECT_EQ(failure(connect(server(0))), QStringLiteral("Срок подписки истёк."));
    EXPECT_TRUE(only().lapsed);
    EXPECT_EQ(only().lapseCode, QStringLiteral("subscription_expired"));
    EXPECT_EQ(only().refreshedAt, refreshed);

    service.answer(Endpoint::connect, Answer { 401, "" }, 1);
    EXPECT_EQ(failure(connect(server(0))),
        QStringLiteral(
            "Сервис не узнал это устройство. Обновите подписку позже. Если не поможет, удалите её и "
            "добавьте ссылку заново."));
    EXPECT_EQ(only().lapseCode, QStringLiteral("invalid_token"));

    service.setRefusal(codeA, SubscriptionService::Refusal::none);
    service.revoke(only().token);
    const NodeInfo node = server(0);
    EXPECT_EQ(failure(connect(node)),
        QStringLiteral(
            "Это устройство отключено от подписки «Семья». Чтобы вернуть доступ, добавьте ссылку заново."));
    EXPECT_TRUE(model->saved().subscriptions.isEmpty());
}

TEST_F(Connect, ASubscriptionRemovedMeanwhileIsNotWrittenBack)
{
    const SubscriptionEntry entry = only();
    const NodeInfo node = server(0);
    auto subscription = *service.subscription(codeA);
    subscription.servers[0].config = issuedConfig + QStringLiteral("MTU = 1280\n");
    service.setSubscription(codeA, subscription);
    service.https().setHanging(true);
    auto connecting = model->connectNode(entry, node);
    model->removeSubscription(entry.id);
    settled(*model);
    service.https().setHanging(false);
    const auto outcome = awaitTask(std::move(connecting));
    ASSERT_TRUE(outcome.value) << qPrintable(failure(outcome));
    EXPECT_TRUE(outcome.value->has_value());
    EXPECT_TRUE(model->saved().subscriptions.isEmpty());
}

} // namespace
