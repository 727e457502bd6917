#include "records/errors.h"
#include "service/service_reply.h"
#include "service/service_transport.h"
#include "support/await_task.h"
#include "support/subscription_service.h"
#include "support/transport_errors.h"
#include "text/interface_language.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Endpoint = SubscriptionService::Endpoint;
using Answer = SubscriptionService::Answer;
using Delivery = Answer::Delivery;

class Transport : public testing::Test {
protected:
    Outcome<ServiceTransport::Response> get(const QString &token = QStringLiteral("tok"),
        std::chrono::milliseconds timeout = ServiceTransport::defaultTimeout)
    {
        return awaitTask(
            ServiceTransport::send(network, profileURL(), token, std::nullopt, u"ru"_qs, timeout));
    }
    QUrl profileURL() const { return QUrl(service.origin().toString() + QStringLiteral("/api/v1/profile")); }

    SubscriptionService service;
    QNetworkAccessManager network;
};

TEST_F(Transport, GetCarriesOnlyTheBearerToken)
{
    service.answer(Endpoint::profile, Answer { 200, "{\"ok\":\"yes\"}" });
    for (const QString &token : { QStringLiteral("device-token"), QString() }) {
        const auto outcome = get(token);
        ASSERT_TRUE(outcome.value) << qPrintable(errorText(outcome.error));
        EXPECT_EQ(outcome.value->status, 200);
        EXPECT_EQ(outcome.value->body, QByteArray("{\"ok\":\"yes\"}"));
    }
    const auto seen = service.requests(Endpoint::profile);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].method, QStringLiteral("GET"));
    EXPECT_EQ(seen[0].headers.values(QStringLiteral("authorization")),
        QStringList { QStringLiteral("Bearer device-token") });
    EXPECT_FALSE(seen[0].headers.contains(QStringLiteral("content-type")));
    EXPECT_TRUE(seen[0].body.isEmpty());
    // An empty token still sends the header; the server may drop the trailing space.
    EXPECT_EQ(seen[1].headers.value(QStringLiteral("authorization")).trimmed(), QStringLiteral("Bearer"));
}

TEST_F(Transport, PostSendsTheMapAsJson)
{
    service.setSubscription(QStringLiteral("abcdefghijklmnop"), {});
    const QMap<QString, QString> body { { QStringLiteral("public_key"), QStringLiteral("a") },
        { QStringLiteral("hwid"), QStringLiteral("b") } };
    service.answer(Endpoint::registration, Answer { 200, "{}" });
    const auto outcome = awaitTask(ServiceTransport::send(network,
        QUrl(service.link(QStringLiteral("abcdefghijklmnop")) + QStringLiteral("/devices")), QString(), body,
        u"ru"_qs));
    ASSERT_TRUE(outcome.value) << qPrintable(errorText(outcome.error));
    const auto seen = service.requests(Endpoint::registration);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, QStringLiteral("POST"));
    EXPECT_EQ(seen[0].headers.values(QStringLiteral("content-type")),
        QStringList { QStringLiteral("application/json") });
    EXPECT_EQ(seen[0].headers.values(QStringLiteral("authorization")).size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(seen[0].body).object(),
        QJsonObject({ { "public_key", "a" }, { "hwid", "b" } }));
}

TEST_F(Transport, EveryStatusIsAnAnswerAndRedirectsAreNotFollowed)
{
    struct Case {
        int status;
        Delivery delivery;
    };
    const Case cases[] = { { 200, Delivery::whole }, { 301, Delivery::redirect }, { 302, Delivery::redirect },
        { 307, Delivery::redirect }, { 400, Delivery::whole }, { 401, Delivery::whole },
        { 403, Delivery::whole }, { 404, Delivery::whole }, { 429, Delivery::whole },
        { 500, Delivery::whole }, { 502, Delivery::whole }, { 503, Delivery::whole } };
    for (const auto &c : cases) {
        const QByteArray body = "{\"error\":\"status " + QByteArray::number(c.status) + "\"}";
        service.answer(Endpoint::profile, Answer { c.status, body, c.delivery });
        const auto outcome = get();
        ASSERT_TRUE(outcome.value) << c.status << " " << qPrintable(errorText(outcome.error));
        EXPECT_EQ(outcome.value->status, c.status);
        EXPECT_EQ(outcome.value->body, body) << c.status;
    }
    for (const auto &request : service.requests())
        EXPECT_NE(request.path, QStringLiteral("/elsewhere"));
}

TEST_F(Transport, RepliesOverTheSizeLimitFail)
{
    const QByteArray limit(ServiceReply::maxBody, 'x');
    const QByteArray over = limit + 'x';
    struct Case {
        const char *what;
        Answer answer;
        bool tooLarge;
    };
    const Case cases[] = {
        { "whole at the limit", { 200, limit, Delivery::whole }, false },
        { "chunked at the limit", { 200, limit, Delivery::chunked }, false },
        { "chunked over the limit", { 200, over, Delivery::chunked }, true },
        { "whole over the limit", { 200, over, Delivery::whole }, true },
        // Only a few bytes follow the declared length before the connection is cut:
        // the refusal must come from the declared length alone.
        { "declared over the limit", { 200, "{}", Delivery::declared, ServiceReply::maxBody + 1 }, true },
    };
    for (const auto &c : cases) {
        service.answer(Endpoint::profile, c.answer);
        const auto outcome = get();
        if (!c.tooLarge) {
            ASSERT_TRUE(outcome.value) << c.what << " " << qPrintable(errorText(outcome.error));
            EXPECT_EQ(outcome.value->body.size(), ServiceReply::maxBody) << c.what;
            continue;
        }
        ASSERT_FALSE(outcome.value) << c.what;
        try {
            std::rethrow_exception(outcome.error);
        } catch (const ClientError &error) {
            EXPECT_EQ(error.message, QStringLiteral("Сервис прислал слишком большой ответ.")) << c.what;
        } catch (...) {
            ADD_FAILURE() << c.what << ": " << qPrintable(errorText(std::current_exception()));
        }
    }
}

TEST_F(Transport, BrokenConnectionsAndTimeOutsPassOnAsTransportErrors)
{
    service.answer(Endpoint::profile, Answer { 200, "{\"a\":\"b\"}", Delivery::drop });
    const auto dropped = get();
    ASSERT_FALSE(dropped.value);
    EXPECT_THROW(std::rethrow_exception(dropped.error), TransportError);

    service.clearAnswers();
    service.https().setHanging(true);
    const auto slow = get(QStringLiteral("tok"), std::chrono::milliseconds(300));
    service.https().setHanging(false);
    ASSERT_FALSE(slow.value);
    const auto code = transportCode(slow.error);
    EXPECT_TRUE(timedOut(code)) << code.value_or(-1);

    const auto refused = awaitTask(ServiceTransport::send(
        network, QUrl(QStringLiteral("https://127.0.0.1:1/api/v1/profile")), {}, std::nullopt, u"ru"_qs));
    EXPECT_THROW(std::rethrow_exception(refused.error), TransportError);
}

// The failures a user can act on lead with our own words in the interface
// language; Qt's text stays as the detail.
TEST_F(Transport, FailuresOfTheConnectionAreWordedForTheUser)
{
    enum class Fault { hangs, refused, cut, untrusted, noSuchHost };
    const struct {
        const char *what;
        Fault fault;
        const char *ru;
        const char *en;
    } cases[] = {
        { "no answer in time", Fault::hangs, "Сервис подписки не ответил вовремя.",
            "The subscription service did not answer in time." },
        { "connection refused", Fault::refused, "Нет связи с сервисом подписки.",
            "No connection to the subscription service." },
        { "connection cut", Fault::cut, "Нет связи с сервисом подписки.",
            "No connection to the subscription service." },
        { "certificate not trusted", Fault::untrusted, "Сертификат сервиса подписки не прошёл проверку.",
            "The subscription service's certificate did not pass verification." },
        { "name not found", Fault::noSuchHost, "Адрес сервиса подписки не найден.",
            "The subscription service's address was not found." },
    };
    const QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    for (const char *language : { "ru", "en" }) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + language);
            QUrl url = profileURL();
            service.clearAnswers();
            if (c.fault == Fault::hangs) service.https().setHanging(true);
            if (c.fault == Fault::refused) url = QUrl(QStringLiteral("https://127.0.0.1:1/api/v1/profile"));
            if (c.fault == Fault::cut)
                service.answer(Endpoint::profile, Answer { 200, "{}", Delivery::drop });
            if (c.fault == Fault::noSuchHost)
                url = QUrl(QStringLiteral("https://pelno-test.invalid/api/v1/profile"));
            if (c.fault == Fault::untrusted) {
                QSslConfiguration systemOnly = trusting;
                systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
                QSslConfiguration::setDefaultConfiguration(systemOnly);
            }
            QNetworkAccessManager fresh; // no connection kept from the case before
            const auto outcome = awaitTask(ServiceTransport::send(
                fresh, url, {}, std::nullopt, QString::fromLatin1(language), std::chrono::milliseconds(300)));
            QSslConfiguration::setDefaultConfiguration(trusting);
            service.https().setHanging(false);
            ASSERT_FALSE(outcome.value);
            const QString words = QString::fromUtf8(std::string_view(language) == "ru" ? c.ru : c.en);
            const QString text = errorText(outcome.error);
            EXPECT_TRUE(text.startsWith(words + QStringLiteral(" ("))) << qPrintable(text);
            EXPECT_TRUE(text.endsWith(u')')) << qPrintable(text); // the library's own words as the detail
            EXPECT_GT(text.size(), words.size() + 3) << qPrintable(text);
        }
    }
}

// Ended on purpose by someone else, a request is a cancellation, never a time-out.
TEST_F(Transport, ARequestEndedOnPurposeIsACancellation)
{
    service.https().setHanging(true);
    auto sending
        = ServiceTransport::send(network, profileURL(), {}, std::nullopt, u"ru"_qs, std::chrono::seconds(10));
    QTimer::singleShot(100, &network, [this] {
        for (QNetworkReply *reply : network.findChildren<QNetworkReply *>())
            reply->abort();
    });
    const auto outcome = awaitTask(std::move(sending));
    service.https().setHanging(false);
    ASSERT_FALSE(outcome.value);
    EXPECT_TRUE(isCancelled(outcome.error)) << qPrintable(errorText(outcome.error));
}

TEST_F(Transport, AServiceWhoseCertificateIsNotTrustedIsNotAsked)
{
    service.answer(Endpoint::profile, Answer { 200, "{}" });
    const QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    QSslConfiguration systemOnly = trusting;
    systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QSslConfiguration::setDefaultConfiguration(systemOnly);
    const auto outcome = get();
    QSslConfiguration::setDefaultConfiguration(trusting);
    ASSERT_FALSE(outcome.value);
    EXPECT_EQ(transportCode(outcome.error), QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace
