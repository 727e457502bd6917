#include "support/test_tls.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <gtest/gtest.h>
#include <httplib.h>

namespace {

struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    bool finished = false;
};

Fetched fetch(QNetworkAccessManager &manager, QNetworkRequest request, int waitMs = 10000)
{
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    Fetched result;
    result.finished = finished.wait(waitMs);
    result.error = reply->error();
    result.body = reply->readAll();
    return result;
}

class TestHttps : public testing::Test {
protected:
    void SetUp() override
    {
        server.get("/hello", [](const httplib::Request &request, httplib::Response &response) {
            response.set_content("hello " + request.get_param_value("who"), "text/plain");
        });
        server.start();
    }
    TestHttpsServer server;
    QNetworkAccessManager manager;
};

TEST_F(TestHttps, ServesRegisteredRoutesToTheTrustingProcess)
{
    for (const QString &host : { QStringLiteral("127.0.0.1"), QStringLiteral("localhost") }) {
        QUrl url = server.url(QStringLiteral("/hello?who=you"));
        url.setHost(host);
        const Fetched fetched = fetch(manager, QNetworkRequest(url));
        ASSERT_TRUE(fetched.finished) << host.toStdString();
        EXPECT_EQ(fetched.error, QNetworkReply::NoError) << host.toStdString();
        EXPECT_EQ(fetched.body, "hello you") << host.toStdString();
    }
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(TestHttps, IsRefusedWithoutTheTestAuthority)
{
    QNetworkRequest request(server.url(QStringLiteral("/hello")));
    QSslConfiguration untrusting = QSslConfiguration::defaultConfiguration();
    untrusting.setCaCertificates(QSslConfiguration::systemCaCertificates());
    request.setSslConfiguration(untrusting);
    const Fetched fetched = fetch(manager, request);
    ASSERT_TRUE(fetched.finished);
    EXPECT_EQ(fetched.error, QNetworkReply::SslHandshakeFailedError);
}

TEST_F(TestHttps, DelaysEveryAnswer)
{
    server.setDelay(std::chrono::milliseconds(300));
    QElapsedTimer timer;
    timer.start();
    const Fetched fetched = fetch(manager, QNetworkRequest(server.url(QStringLiteral("/hello"))));
    EXPECT_EQ(fetched.body, "hello ");
    EXPECT_GE(timer.elapsed(), 300);
}

TEST_F(TestHttps, HangsUntilReleasedAndStopsWithARequestHanging)
{
    server.setHanging(true);
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url(QStringLiteral("/hello")))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    EXPECT_FALSE(finished.wait(500));
    server.setHanging(false);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(reply->readAll(), "hello ");

    server.setHanging(true);
    std::unique_ptr<QNetworkReply> hung(manager.get(QNetworkRequest(server.url(QStringLiteral("/hello")))));
    QSignalSpy hungFinished(hung.get(), &QNetworkReply::finished);
    EXPECT_FALSE(hungFinished.wait(300));
    server.stop(); // must not wait for the hanging request
    EXPECT_TRUE(hungFinished.count() == 1 || hungFinished.wait(5000));
}

} // namespace
