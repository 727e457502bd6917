#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// One request to a subscription service: bearer token, optional JSON body,
// redirects refused, at most ServiceReply::maxBody bytes of reply.
namespace ServiceTransport {

inline constexpr std::chrono::milliseconds defaultTimeout { 12000 };

struct Response {
    QByteArray body;
    int status = 0; // 0 when the answer is not an HTTP response
};

// Throws ClientError for an oversized reply and TransportError for every
// failure of the connection, including the time-out, worded in `language`
// ("ru", "en"). No status is an error.
QCoro::Task<Response> send(QNetworkAccessManager &network, QUrl url, QString token,
    std::optional<QMap<QString, QString>> body, QString language,
    std::chrono::milliseconds timeout = defaultTimeout);

} // namespace ServiceTransport
