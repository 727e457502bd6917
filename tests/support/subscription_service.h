#pragma once

#include "support/test_tls.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <mutex>
#include <optional>

// A subscription service on loopback HTTPS, as tests need it: device
// registration, the profile and server connection, the refusals and errors a
// real service gives, and switches that make it misbehave (delay, hang, drop
// the connection, redirect, oversized or chunked bodies, malformed JSON).
// It starts serving when constructed; handlers run on the server's threads.
class SubscriptionService {
public:
    enum class Endpoint { registration, profile, connect };

    struct Server {
        QString id;
        QString name;
        std::optional<QString> country;
        QString config; // what a connection request receives
        bool configInProfile = true; // whether the profile lists it too
        bool full = false; // a connection is answered 503
        std::optional<qint64> wait;
    };

    // Why the service refuses a known device.
    enum class Refusal { none, expired, exhausted, denied };

    struct Subscription {
        QString title = QStringLiteral("Семья");
        qint64 expiresAt = 4102444800; // 2100-01-01
        std::optional<qint64> deviceLimit;
        std::optional<qint64> updateInterval;
        QList<Server> servers;
        Refusal refusal = Refusal::none;
    };

    struct Device {
        QString code; // the subscription it is bound to
        QString token;
        QMap<QString, QString> details; // the registration body
        bool revoked = false;
    };

    struct Request {
        QString method;
        QString path;
        QMultiMap<QString, QString> headers; // names in lower case
        QByteArray body;
    };

    // An answer that replaces the service's own for one endpoint.
    struct Answer {
        enum class Delivery {
            whole, // with its length
            chunked, // in chunks, no length
            declared, // a length of `declaredLength`, a few bytes, then the connection is cut
            drop, // the status line and headers, then the connection is cut
            redirect, // status as given, a Location elsewhere, the body
        };
        int status = 200;
        QByteArray body;
        Delivery delivery = Delivery::whole;
        qint64 declaredLength = 0;

        // A JSON error body {"error": code} with a status.
        static Answer error(int status, const QString &code);
    };

    SubscriptionService();
    ~SubscriptionService();

    // A link "https://127.0.0.1:<port>/s/<code>" and the service's origin.
    QString link(const QString &code) const;
    QUrl origin() const;

    void setSubscription(const QString &code, const Subscription &subscription);
    std::optional<Subscription> subscription(const QString &code) const;
    void setRefusal(const QString &code, Refusal refusal);
    void removeServer(const QString &code, const QString &serverId);

    // The service unbinds a device; its token is refused with "device_revoked".
    void revoke(const QString &token);

    // Replace the next `times` answers of an endpoint (all of them with -1).
    void answer(Endpoint endpoint, const Answer &answer, int times = -1);
    void clearAnswers();

    QList<Device> devices() const;
    QList<Request> requests() const; // every request, also to unknown paths
    QList<Request> requests(Endpoint endpoint) const;
    TestHttpsServer &https() { return m_https; }

private:
    struct Override {
        Answer answer;
        int times = -1;
    };
    std::optional<Answer> takeOverride(Endpoint endpoint);
    void record(std::optional<Endpoint> endpoint, const Request &request);

    mutable std::mutex m_mutex;
    QMap<QString, Subscription> m_subscriptions;
    QList<Device> m_devices;
    QList<std::pair<std::optional<Endpoint>, Request>> m_requests;
    QMap<Endpoint, Override> m_overrides;
    int m_tokens = 0;
    TestHttpsServer m_https;
};
