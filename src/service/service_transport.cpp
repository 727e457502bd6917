/*
 * Sends one GET or POST as a coroutine and ends it with a Response or an exception. The reply's
 * signals feed a buffer and two flags, too large and timed out, that live in the coroutine frame.
 * After the finish the flags are looked at before the reply's own error, because an abort for
 * either reason looks in the reply like an ordinary cancellation.
 */
#include "service/service_transport.h"

#include "records/errors.h"
#include "service/service_reply.h"
#include "text/localized.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace {

// The coroutine may be resumed from one of the reply's own signals, so the reply must not be
// deleted while it is still emitting.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// Errors Qt derives from the HTTP status of a complete answer; every other
// error means the answer did not arrive whole.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // For example, a 404 arrives as ContentNotFoundError, and send() then returns its body with
    // status 404 instead of throwing.
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        return false;
    }
}

// Our own words for the failures a user can do something about; Qt's English
// text is only the detail.
QString failureWords(QNetworkReply::NetworkError error, const QString &language)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return localizedIn(language, "Сервис подписки не ответил вовремя.");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
        return localizedIn(language, "Нет связи с сервисом подписки.");
    case QNetworkReply::SslHandshakeFailedError:
        return localizedIn(language, "Сертификат сервиса подписки не прошёл проверку.");
    case QNetworkReply::HostNotFoundError:
        return localizedIn(language, "Адрес сервиса подписки не найден.");
    // An empty text means there are no words of our own; the TransportError then carries only Qt's
    // text as its detail.
    default:
        return {};
    }
}

QNetworkRequest serviceRequest(const QUrl &url, const QString &token, bool withBody)
{
    QNetworkRequest request(url);
    // A redirect is the service's answer, never a hop to somewhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (withBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

} // namespace

// The arguments are taken by value because the frame must keep them while it is suspended. The
// network manager is only referenced, and as the parent of the reply it must outlive the call.
QCoro::Task<ServiceTransport::Response> ServiceTransport::send(QNetworkAccessManager &network, QUrl url,
    QString token, std::optional<QMap<QString, QString>> body, QString language,
    std::chrono::milliseconds timeout)
{
    const QNetworkRequest request = serviceRequest(url, token, body.has_value());
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    // The presence of the map chooses the method: an empty map is still posted, as {}, and only
    // nullopt makes a GET.
    if (body) {
        QJsonObject object;
        for (auto it = body->cbegin(); it != body->cend(); ++it)
            object.insert(it.key(), it.value());
        reply.reset(network.post(request, QJsonDocument(object).toJson(QJsonDocument::Compact)));
    } else {
        reply.reset(network.get(request));
    }

    // These are declared before scope, so they are destroyed after it and the handlers never write
    // to dead variables.
    QByteArray received;
    bool tooLarge = false;
    bool timedOut = false;
    QNetworkReply *const raw = reply.get();
    // Ends the handlers with this frame, whatever becomes of the reply.
    const QObject scope;
    // The time-out counts time without progress. Qt's own transfer timer
    // would end the request as if it had been cancelled; this one says so.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);
    idle.setInterval(timeout);
    // The flag is set before abort(), which emits finished at once, so the code after the wait may
    // run inside that call.
    QObject::connect(&idle, &QTimer::timeout, &scope, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    // Each sign of progress starts the full interval again: with 12 seconds, a reply that delivers
    // something every 10 seconds goes on, and one silent for 12 is aborted.
    const auto progressed = [&idle] { idle.start(); };
    QObject::connect(raw, &QNetworkReply::uploadProgress, &scope, progressed);
    QObject::connect(raw, &QNetworkReply::downloadProgress, &scope, progressed);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &scope, progressed);
    // Started by hand, so that a request that never makes any progress ends too.
    idle.start();
    // Refuses a declared oversize before the body is downloaded. A reply without a Content-Length
    // passes here and is caught by the count in readyRead.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &scope, [raw, &tooLarge] {
        const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > ServiceReply::maxBody) {
            tooLarge = true;
            // Aborting inside Qt's own header handling confuses the reply; do it next.
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, &scope, [raw, &received, &tooLarge] {
        // Data can still arrive between setting the flag and the queued abort; it is not
        // collected.
        if (tooLarge) return;
        received += raw->readAll();
        // Counts the bytes really read, which can be more than the declared length when Qt unpacks
        // a compressed body. Exactly maxBody bytes are still accepted.
        if (received.size() > ServiceReply::maxBody) {
            tooLarge = true;
            raw->abort();
        }
    });

    // The wait has no limit of its own (-1), since idle does the timing.
    if (!raw->isFinished()) co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));
    // Takes the bytes that no readyRead handler has read yet and applies the limit to them as
    // well. A reply closed by an abort is not read.
    if (!tooLarge && raw->isOpen()) {
        received += raw->readAll();
        tooLarge = received.size() > ServiceReply::maxBody;
    }
    if (tooLarge) throw ClientError(localizedIn(language, "Сервис прислал слишком большой ответ."));

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    // Both conditions are needed: a connection that breaks after a 200 has a valid status but no
    // status error, so its partial body is dropped and an exception is thrown.
    if (error != QNetworkReply::NoError && !(status.isValid() && isStatusError(error))) {
        // Must come before the cancellation check, because the timer's abort also leaves
        // OperationCanceledError.
        if (timedOut)
            throw TransportError(int(QNetworkReply::TimeoutError), raw->errorString(),
                localizedIn(language, "Сервис подписки не ответил вовремя."));
        if (error == QNetworkReply::OperationCanceledError) throw Cancelled(); // by someone else, on purpose
        throw TransportError(int(error), raw->errorString(), failureWords(error, language));
    }
    co_return Response { received, status.isValid() ? status.toInt() : 0 };
}
