/*
 * Runs an HTTPS server that plays a subscription service: a device registers for a token, then
 * uses it to read its profile and to get a server's configuration. The handlers for these three
 * endpoints first record the request, then send a forced answer if a test has set one, and
 * otherwise work out the reply from the subscriptions and devices in memory. Handlers run on the
 * server's threads while tests call the setters and getters, so m_mutex guards that shared state.
 */
#include "support/subscription_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <httplib.h>

namespace {

using Endpoint = SubscriptionService::Endpoint;
using Answer = SubscriptionService::Answer;

QString text(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

void sendJson(httplib::Response &response, int status, const QJsonObject &object)
{
    response.status = status;
    response.set_content(
        QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void sendError(httplib::Response &response, int status, const char *code)
{
    sendJson(response, status, QJsonObject { { "error", QLatin1String(code) } });
}

void deliver(httplib::Response &response, const Answer &answer, const QUrl &origin)
{
    response.status = answer.status;
    // The content providers below run after this function has returned, so they share ownership of
    // the body instead of pointing into `answer`.
    const auto body = std::make_shared<std::string>(answer.body.toStdString());
    switch (answer.delivery) {
    case Answer::Delivery::whole:
        response.set_content(*body, "application/json");
        break;
    case Answer::Delivery::chunked:
        // Sends the body without a declared length, in pieces of at most 16384 bytes: 40000 bytes
        // go out as 16384, 16384 and 7232, and the next call, at offset 40000, ends the stream.
        response.set_chunked_content_provider(
            "application/json", [body](size_t offset, httplib::DataSink &sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                const size_t length = std::min<size_t>(16384, body->size() - offset);
                return sink.write(body->data() + offset, length);
            });
        break;
    case Answer::Delivery::declared:
        // Announces declaredLength but sends at most the first 64 bytes of the body. The next call
        // has an offset above 0 and fails, which breaks off the transfer.
        response.set_content_provider(size_t(answer.declaredLength), "application/json",
            [body](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset > 0) return false;
                return sink.write(body->data(), std::min<size_t>(64, body->size()));
            });
        break;
    case Answer::Delivery::drop:
        // The announced length is one more than the body's, so it is never 0 even for an empty
        // body, and the provider is asked for data. It fails at once, so the client gets headers
        // and then a broken transfer.
        response.set_content_provider(
            body->size() + 1, "application/json", [](size_t, size_t, httplib::DataSink &) { return false; });
        break;
    case Answer::Delivery::redirect:
        // Only the header is set here; the status stays answer.status, so the test has to choose a
        // 3xx code for a client to treat this as a redirect.
        response.set_header("Location", origin.toString().toStdString() + "/elsewhere");
        response.set_content(*body, "application/json");
        break;
    }
}

QString bearer(const httplib::Request &request)
{
    QString value = text(request.get_header_value("Authorization"));
    // "Bearer abc" gives "abc". A value without the prefix is returned as it came, and a missing
    // header gives an empty string.
    if (value.startsWith(QLatin1String("Bearer"))) value = value.mid(6).trimmed();
    return value;
}

} // namespace

// Builds the same {"error": code} body as sendError(), for a test to pass to answer(). The fields
// not named here keep their defaults.
Answer SubscriptionService::Answer::error(int status, const QString &code)
{
    return Answer { status, QJsonDocument(QJsonObject { { "error", code } }).toJson(QJsonDocument::Compact) };
}

SubscriptionService::SubscriptionService()
{
    httplib::SSLServer &server = m_https.server();

    const auto requestOf = [](const httplib::Request &request) {
        Request seen { text(request.method), text(request.path), {},
            QByteArray::fromStdString(request.body) };
        // Header names are stored in lower case, so tests must look them up that way, whatever
        // case the client sent.
        for (const auto &[name, value] : request.headers)
            seen.headers.insert(text(name).toLower(), text(value));
        return seen;
    };

    server.Post(R"(/s/([A-Za-z0-9_-]+)/devices)",
        [this, requestOf](const httplib::Request &request, httplib::Response &response) {
            // record() and takeOverride() lock m_mutex themselves, so they must run before this
            // handler takes the lock. Recording first means that requests given a forced answer
            // are seen by tests too.
            record(Endpoint::registration, requestOf(request));
            if (const auto forced = takeOverride(Endpoint::registration))
                return deliver(response, *forced, origin());

            const QString code = text(request.matches[1]);
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
            QMap<QString, QString> details;
            for (const char *member :
                { "public_key", "hwid", "platform", "manufacturer", "model", "os_version" }) {
                const QJsonValue value = document.object().value(QLatin1String(member));
                // A body that is not a JSON object has no members and is refused here as well.
                // This comes before the lookup of the code, so a malformed request for an unknown
                // code gets 400, not 404.
                if (!value.isString()) return sendError(response, 400, "bad_request");
                details.insert(QLatin1String(member), value.toString());
            }

            std::lock_guard lock(m_mutex);
            const auto subscription = m_subscriptions.constFind(code);
            if (subscription == m_subscriptions.cend())
                return sendError(response, 404, "subscription_not_found");
            // The same key registered again gets its token back, as a real service does.
            for (const Device &device : m_devices) {
                // Checked before the device limit, so a known device can register again when the
                // subscription is full. A revoked device does not match: its key goes on as a new
                // device and gets a new token.
                if (device.code == code && !device.revoked
                    && device.details.value(QStringLiteral("public_key"))
                        == details.value(QStringLiteral("public_key")))
                    return sendJson(response, 200, QJsonObject { { "device_token", device.token } });
            }
            const auto bound = std::count_if(m_devices.cbegin(), m_devices.cend(),
                [&](const Device &d) { return d.code == code && !d.revoked; });
            // With a limit of 2 and two devices bound, the third gets 403; revoking one makes room
            // again. No limit set means any number of devices.
            if (subscription->deviceLimit && bound >= *subscription->deviceLimit)
                return sendError(response, 403, "device_limit_reached");
            // The counter keeps tokens apart and readable in order, as in "token-1-" followed by
            // 32 hex digits.
            const QString token = QStringLiteral("token-%1-%2")
                                      .arg(++m_tokens)
                                      .arg(QUuid::createUuid().toString(QUuid::Id128));
            m_devices.append(Device { code, token, details, false });
            sendJson(response, 200, QJsonObject { { "device_token", token } });
        });

    // The device behind a bearer token, or the refusal a real service gives.
    const auto authorise
        = [this](const httplib::Request &request, httplib::Response &response) -> const Device * {
        // Takes no lock itself: the caller must hold m_mutex, and keep it while using the returned
        // pointer, which points into m_devices. On null the error has already been sent, so the
        // caller just returns.
        const QString token = bearer(request);
        for (const Device &device : m_devices) {
            if (device.token != token) continue;
            if (device.revoked) return sendError(response, 401, "device_revoked"), nullptr;
            // Read at each request, so a setRefusal() made after registration applies to tokens
            // already given out.
            switch (m_subscriptions.value(device.code).refusal) {
            case Refusal::none:
                return &device;
            case Refusal::expired:
                return sendError(response, 403, "subscription_expired"), nullptr;
            case Refusal::exhausted:
                return sendError(response, 403, "traffic_exhausted"), nullptr;
            case Refusal::denied:
                return sendError(response, 403, "access_denied"), nullptr;
            }
        }
        sendError(response, 401, "invalid_token");
        return nullptr;
    };

    server.Get("/api/v1/profile",
        [this, requestOf, authorise](const httplib::Request &request, httplib::Response &response) {
            record(Endpoint::profile, requestOf(request));
            if (const auto forced = takeOverride(Endpoint::profile))
                return deliver(response, *forced, origin());
            // Held to the end of the handler, because `device` points into the shared list.
            std::lock_guard lock(m_mutex);
            const Device *device = authorise(request, response);
            if (!device) return;
            const Subscription subscription = m_subscriptions.value(device->code);
            QJsonObject info { { "title", subscription.title }, { "expires_at", subscription.expiresAt } };
            // Counts the asking device too, so it is at least 1: authorise() has already turned
            // revoked ones away.
            info.insert("devices_used",
                qint64(std::count_if(m_devices.cbegin(), m_devices.cend(),
                    [&](const Device &d) { return d.code == device->code && !d.revoked; })));
            // Optional values that are not set are left out of the JSON altogether, not sent as
            // null.
            if (subscription.deviceLimit) info.insert("device_limit", *subscription.deviceLimit);
            if (subscription.updateInterval) info.insert("update_interval", *subscription.updateInterval);
            QJsonArray servers;
            for (const Server &server : subscription.servers) {
                QJsonObject node { { "id", server.id }, { "name", server.name } };
                if (server.country) node.insert("country", *server.country);
                // Without this flag the client sees the server in the list but has to ask the
                // connect endpoint for its configuration.
                if (server.configInProfile) node.insert("config", server.config);
                servers.append(node);
            }
            sendJson(response, 200, QJsonObject { { "subscription", info }, { "servers", servers } });
        });

    server.Post(R"(/api/v1/servers/([^/]+)/connect)",
        [this, requestOf, authorise](const httplib::Request &request, httplib::Response &response) {
            record(Endpoint::connect, requestOf(request));
            if (const auto forced = takeOverride(Endpoint::connect))
                return deliver(response, *forced, origin());
            std::lock_guard lock(m_mutex);
            const Device *device = authorise(request, response);
            if (!device) return;
            const QString id = text(request.matches[1]);
            for (const Server &server : m_subscriptions.value(device->code).servers) {
                // Only servers of the device's own subscription are searched, so another
                // subscription's server id ends in 404.
                if (server.id != id) continue;
                if (server.full) return sendError(response, 503, "server_full");
                QJsonObject reply { { "config", server.config } };
                if (server.wait) reply.insert("wait", *server.wait);
                return sendJson(response, 200, reply);
            }
            sendError(response, 404, "server_not_found");
        });

    const auto elsewhere = [this, requestOf](const httplib::Request &request, httplib::Response &response) {
        // Recorded without an endpoint, so a followed redirect shows up in requests() but in no
        // requests(endpoint). The reply carries both a token and a configuration, so a client that
        // follows has values a test can recognise.
        record(std::nullopt, requestOf(request));
        sendJson(response, 200, QJsonObject { { "device_token", "redirected" }, { "config", "redirected" } });
    };
    server.Get("/elsewhere", elsewhere);
    server.Post("/elsewhere", elsewhere);

    // Comes last, so that all routes are in place before the first request.
    m_https.start();
}

SubscriptionService::~SubscriptionService()
{
    // The handlers reach the members through `this`, so the server is stopped while they still
    // exist.
    m_https.stop();
}

QString SubscriptionService::link(const QString &code) const
{
    return origin().toString() + QStringLiteral("/s/") + code;
}

QUrl SubscriptionService::origin() const
{
    return m_https.url(QString());
}

void SubscriptionService::setSubscription(const QString &code, const Subscription &subscription)
{
    std::lock_guard lock(m_mutex);
    // Replaces the whole record, its refusal included. Devices are kept apart by code, so those
    // already registered stay bound.
    m_subscriptions.insert(code, subscription);
}

std::optional<SubscriptionService::Subscription> SubscriptionService::subscription(const QString &code) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_subscriptions.constFind(code);
    if (it == m_subscriptions.cend()) return std::nullopt;
    return *it;
}

void SubscriptionService::setRefusal(const QString &code, Refusal refusal)
{
    std::lock_guard lock(m_mutex);
    // An unknown code is added here with default values, after which registration no longer
    // answers 404 for it.
    m_subscriptions[code].refusal = refusal;
}

void SubscriptionService::removeServer(const QString &code, const QString &serverId)
{
    std::lock_guard lock(m_mutex);
    auto &servers = m_subscriptions[code].servers;
    servers.removeIf([&](const Server &server) { return server.id == serverId; });
}

void SubscriptionService::revoke(const QString &token)
{
    std::lock_guard lock(m_mutex);
    // The device stays in the list, marked: its token then gets "device_revoked" rather than
    // "invalid_token", and it stops counting towards the limit.
    for (Device &device : m_devices)
        if (device.token == token) device.revoked = true;
}

void SubscriptionService::answer(Endpoint endpoint, const Answer &answer, int times)
{
    std::lock_guard lock(m_mutex);
    // Replaces an earlier forced answer for the same endpoint, along with whatever was left of its
    // count.
    m_overrides.insert(endpoint, Override { answer, times });
}

void SubscriptionService::clearAnswers()
{
    std::lock_guard lock(m_mutex);
    m_overrides.clear();
}

QList<SubscriptionService::Device> SubscriptionService::devices() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can go through it without the lock while handlers add devices.
    return m_devices;
}

QList<SubscriptionService::Request> SubscriptionService::requests() const
{
    std::lock_guard lock(m_mutex);
    QList<Request> all;
    for (const auto &[endpoint, request] : m_requests)
        all.append(request);
    return all;
}

QList<SubscriptionService::Request> SubscriptionService::requests(Endpoint endpoint) const
{
    std::lock_guard lock(m_mutex);
    QList<Request> matching;
    for (const auto &[seen, request] : m_requests)
        if (seen == endpoint) matching.append(request);
    return matching;
}

std::optional<SubscriptionService::Answer> SubscriptionService::takeOverride(Endpoint endpoint)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_overrides.find(endpoint);
    if (it == m_overrides.end()) return std::nullopt;
    const Answer answer = it->answer;
    // With times 2 the answer is given twice and then removed; 0 or less is never counted down and
    // lasts until clearAnswers() or a new answer(). The answer is copied above because erasing
    // destroys the entry.
    if (it->times > 0 && --it->times == 0) m_overrides.erase(it);
    return answer;
}

void SubscriptionService::record(std::optional<Endpoint> endpoint, const Request &request)
{
    std::lock_guard lock(m_mutex);
    m_requests.append({ endpoint, request });
}
