#pragma once

#include "tunnel/routes.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QThreadPool;

// Finding the IPv4 addresses of split-tunnel domains. Every name is asked of
// the system resolver and of two DNS-over-HTTPS services, for itself and for
// its "www." twin, all at once; whatever answers is merged and nothing fails.
namespace Tuning {

// A system lookup gives up after this long, measured from when it is asked.
inline constexpr std::chrono::milliseconds kSystemLookupTimeout { 5000 };
// A DNS-over-HTTPS request gives up after this long without progress,
// counted from when it goes out: over HTTP/1.1 the client keeps only a few
// connections per host, and the time a request waits for one is not its own.
inline constexpr std::chrono::milliseconds kQueryTimeout { 4000 };
// Blocking system lookups share a pool of their own, so a long list of
// names cannot take the threads the rest of the program relies on. It holds
// the six-lookup fan-out of a hundred names at once, with small stacks:
// the threads only wait on the resolver.
inline constexpr int kSystemLookupThreads = 256;
inline constexpr uint kSystemLookupStackBytes = 512 * 1024;

// The JSON DNS-over-HTTPS services, in the order they are asked.
inline constexpr const char *kDefaultQueryEndpoints[] = {
    "https://cloudflare-dns.com/dns-query",
    "https://dns.google/resolve",
};
// Two full URLs, comma-separated in the order above, replace the defaults.
inline constexpr const char *kQueryEndpointsVariable = "PELNO_DOH_ENDPOINTS";

QList<QUrl> queryEndpoints();

// A blocking lookup of one host name giving IPv4 texts; called on a worker.
using SystemResolver = std::function<QStringList(const QString &name)>;
// getaddrinfo for IPv4 stream sockets; empty on any error.
QStringList getaddrinfoLookup(const QString &name);
// IPv4 addresses first, then IPv6 ones: for a server that may have only the latter.
QStringList getaddrinfoAnyLookup(const QString &name);

// What the queries of one resolution learn about the services they ask.
class ServiceWatch;

// Where lookups go. The defaults are the product's; tests replace parts.
struct Sources {
    SystemResolver systemResolver = getaddrinfoLookup;
    QList<QUrl> endpoints = queryEndpoints();
    std::chrono::milliseconds systemTimeout = kSystemLookupTimeout;
    std::chrono::milliseconds queryTimeout = kQueryTimeout;
    QNetworkAccessManager *network = nullptr; // null: the shared default client
    QThreadPool *pool = nullptr; // null: the lookup pool
    // Shared by the queries of one resolution (resolve() makes it): a query
    // still waiting for a connection gives up only when its service as a whole
    // has made no progress for the time-out. Null: each query on its own.
    std::shared_ptr<ServiceWatch> watch;
};

// Runs on the main thread; never throws.
QCoro::Task<ResolvedAddresses> resolve(QStringList names, Sources sources);

// The system resolver's IPv4 texts for one name, or nothing after the timeout.
QCoro::Task<QStringList> system(QString name, Sources sources);

// The "data" of the A records one service returns for a name; empty on any failure.
QCoro::Task<QStringList> query(QUrl endpoint, QString name, Sources sources);

// The product's sources. These are plain functions, not coroutines: g++ 12
// destroys a coroutine's defaulted class-type argument twice.
inline QCoro::Task<ResolvedAddresses> resolve(QStringList names)
{
    return resolve(std::move(names), Sources {});
}
inline QCoro::Task<QStringList> system(QString name)
{
    return system(std::move(name), Sources {});
}

// The A records of a JSON DNS answer; nothing when the body is not one.
std::optional<QStringList> addressRecords(const QByteArray &body);

} // namespace Tuning
