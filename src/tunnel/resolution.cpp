#include "tunnel/resolution.h"

#include "async/blocking.h"
#include "async/one_shot.h"
#include "tunnel/cidr.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <cmath>
#include <memory>
#include <netdb.h>

namespace Tuning {

// Per service (scheme, host and port), the time-outs of the queries that
// have not gone out yet: any progress of the service starts them again.
class ServiceWatch {
public:
    static QString serviceOf(const QUrl &url)
    {
        return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString();
    }

    void waiting(const QString &service, QTimer *timer) { queued[service].append(timer); }
    void goneOut(const QString &service, QTimer *timer) { queued[service].removeAll(timer); }
    void progress(const QString &service)
    {
        for (const QPointer<QTimer> &timer : std::as_const(queued[service]))
            if (timer) timer->start();
    }

private:
    QHash<QString, QList<QPointer<QTimer>>> queued;
};

namespace {

QThreadPool *lookupPool()
{
    // Never destroyed: a lookup still hanging at exit must not hold the program open.
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(kSystemLookupThreads);
        created->setStackSize(kSystemLookupStackBytes);
        return created;
    }();
    return pool;
}

QNetworkAccessManager *sharedNetwork()
{
    static QNetworkAccessManager *network = new QNetworkAccessManager(QCoreApplication::instance());
    return network;
}

QString twin(const QString &domain)
{
    static const QString www = QStringLiteral("www.");
    return domain.startsWith(www) ? domain.sliced(www.size()) : www + domain;
}

struct Merge {
    ResolvedAddresses addresses;

    void add(const QString &domain, const QStringList &found)
    {
        QStringList &list = addresses[domain];
        for (const QString &text : found)
            if (CIDR::parseAddress(text) && !list.contains(text)) list.append(text);
    }
};

QCoro::Task<> collect(std::shared_ptr<Merge> merge, QString domain, QCoro::Task<QStringList> lookup)
{
    const QStringList found = co_await std::move(lookup);
    merge->add(domain, found);
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || std::abs(number) > 9.0e15) return std::nullopt;
    return qint64(number);
}

// Failures below the HTTP layer: nothing came back that could be read.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

} // namespace

QList<QUrl> queryEndpoints()
{
    QList<QUrl> defaults;
    for (const char *endpoint : kDefaultQueryEndpoints)
        defaults.append(QUrl(QString::fromLatin1(endpoint)));

    const QString configured = qEnvironmentVariable(kQueryEndpointsVariable);
    if (configured.isEmpty()) return defaults;
    QList<QUrl> endpoints;
    for (const QString &text : configured.split(u',')) {
        const QUrl url(text.trimmed(), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty())
            return defaults;
        endpoints.append(url);
    }
    return endpoints.size() == defaults.size() ? endpoints : defaults;
}

namespace {

QStringList lookup(const QString &name, int family)
{
    if (name.isEmpty() || name.contains(QChar(0))) return {};
    addrinfo hints {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *entries = nullptr;
    if (getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &entries) != 0) return {};
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(entries, freeaddrinfo);

    QStringList v4, v6;
    for (const addrinfo *entry = entries; entry; entry = entry->ai_next) {
        if (!entry->ai_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ai_family == AF_INET) {
            const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ai_addr);
            if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
            if (!v4.contains(QString::fromLatin1(text))) v4.append(QString::fromLatin1(text));
        } else if (entry->ai_family == AF_INET6) {
            const auto *address = reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr);
            if (!inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text)) continue;
            if (!v6.contains(QString::fromLatin1(text))) v6.append(QString::fromLatin1(text));
        }
    }
    return v4 + v6;
}

} // namespace

QStringList getaddrinfoLookup(const QString &name)
{
    return lookup(name, AF_INET);
}

QStringList getaddrinfoAnyLookup(const QString &name)
{
    return lookup(name, AF_UNSPEC);
}

QCoro::Task<QStringList> system(QString name, Sources sources)
{
    // The first of the lookup and its timer to deliver resumes the caller; the
    // other one's delivery is dropped.
    auto rendezvous = std::make_shared<OneShot<QStringList>>();

    QTimer::singleShot(sources.systemTimeout, Qt::PreciseTimer, QCoreApplication::instance(),
        [rendezvous] { rendezvous->finish({}); });

    // A lookup that waited in the queue past its timer is not made.
    QThreadPool *pool = sources.pool ? sources.pool : lookupPool();
    const auto lookup = [name, resolver = std::move(sources.systemResolver)] { return resolver(name); };
    startBlocking(*pool, rendezvous, lookup);

    const QStringList addresses = co_await *rendezvous;
    co_return addresses;
}

std::optional<QStringList> addressRecords(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue answers = document.object().value(QLatin1StringView("Answer"));
    if (answers.isUndefined() || answers.isNull()) return QStringList();
    if (!answers.isArray()) return std::nullopt;

    QStringList data;
    for (const QJsonValue &answer : answers.toArray()) {
        if (!answer.isObject()) return std::nullopt;
        const auto type = integer(answer.toObject().value(QLatin1StringView("type")));
        const QJsonValue text = answer.toObject().value(QLatin1StringView("data"));
        if (!type || !text.isString()) return std::nullopt;
        if (*type == 1) data.append(text.toString());
    }
    return data;
}

QCoro::Task<QStringList> query(QUrl endpoint, QString name, Sources sources)
{
    QUrlQuery items;
    items.addQueryItem(QStringLiteral("name"), name);
    items.addQueryItem(QStringLiteral("type"), QStringLiteral("A"));
    endpoint.setQuery(items);
    if (!endpoint.isValid() || endpoint.host().isEmpty()) co_return {};

    QNetworkRequest request(endpoint);
    request.setRawHeader("Accept", "application/dns-json");
    QNetworkAccessManager *network = sources.network ? sources.network : sharedNetwork();
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network->get(request), [](QNetworkReply *r) { r->deleteLater(); });

    // Over HTTP/1.1 the client keeps a few connections per host and queues
    // the rest. A query that has gone out times out after the time-out
    // without progress of its own; one still queued only when its service
    // has made no progress at all for that long.
    const std::shared_ptr<ServiceWatch> watch = sources.watch;
    const QString service = ServiceWatch::serviceOf(endpoint);
    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);
    idle.setInterval(sources.queryTimeout);
    bool out = false;
    // Bytes from the service: it is alive, and worth waiting for.
    const auto progressed = [&] {
        idle.start();
        if (watch) watch->progress(service);
    };
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &idle, [&] {
        if (!out && watch) watch->goneOut(service, &idle);
        out = true;
        idle.start();
    });
    // (An aborted reply reports empty progress too; that is not the service's.)
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &idle, [&] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) progressed();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &idle, [&](qint64 received, qint64) {
        if (received > 0) progressed();
    });
    QObject::connect(&idle, &QTimer::timeout, reply.get(), [&] { reply->abort(); });
    if (watch) watch->waiting(service, &idle);
    idle.start();
    co_await reply.get();
    if (!out && watch) watch->goneOut(service, &idle);

    // The status is deliberately not examined: an error page that still
    // carries A records contributes them.
    if (isTransportFailure(reply->error())) co_return {};
    co_return addressRecords(reply->readAll()).value_or(QStringList());
}

QCoro::Task<ResolvedAddresses> resolve(QStringList names, Sources sources)
{
    if (names.isEmpty()) co_return {};
    if (!sources.watch) sources.watch = std::make_shared<ServiceWatch>();
    auto merge = std::make_shared<Merge>();
    std::vector<QCoro::Task<>> children;
    QSet<QString> seen;
    for (const QString &domain : names) {
        if (seen.contains(domain)) continue;
        seen.insert(domain);
        for (const QString &queryName : { domain, twin(domain) }) {
            children.push_back(collect(merge, domain, system(queryName, sources)));
            for (const QUrl &endpoint : sources.endpoints)
                children.push_back(collect(merge, domain, query(endpoint, queryName, sources)));
        }
    }
    // Every lookup is already under way; results merge as each one finishes.
    for (QCoro::Task<> &child : children)
        co_await std::move(child);
    co_return merge->addresses;
}

} // namespace Tuning
