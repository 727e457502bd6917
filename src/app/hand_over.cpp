#include "app/hand_over.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The uid of the process at the other end, or nothing when it cannot be told.
std::optional<uid_t> peerUser(const QLocalSocket &socket)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

QString HandOver::defaultPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + QStringLiteral("/pelno.handover");
}

QUrl HandOver::argumentAddress(const QString &argument, const QString &folder)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(argument).hasMatch()) return QUrl(argument);
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(folder).absoluteFilePath(argument)));
}

HandOver::Sent HandOver::send(const QString &path, const std::optional<QUrl> &address)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(timeout.count()))) return Sent::noInstance;
    const QByteArray message
        = (address ? address->toString(QUrl::FullyEncoded).toUtf8() : QByteArray()) + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(int(timeout.count()))) return Sent::refused;
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(int(timeout.count())))
        reply += socket.readAll();
    return reply == "ok\n" ? Sent::delivered : Sent::refused;
}

HandOver::HandOver(QLocalServer::SocketOptions access, QObject *parent)
    : QObject(parent)
    , server(new QLocalServer(this))
{
    server->setSocketOptions(access);
    QObject::connect(server, &QLocalServer::newConnection, this, &HandOver::accept);
}

HandOver::~HandOver() = default;

bool HandOver::listen(const QString &path)
{
    if (server->listen(path)) return true;
    QLocalServer::removeServer(path);
    return server->listen(path);
}

void HandOver::accept()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QObject::destroyed, this, [this, socket] { pending.remove(socket); });
        const auto user = peerUser(*socket);
        if (!user || *user != getuid()) {
            emit refused(Refusal::foreignUser);
            answer(socket, false);
            continue;
        }
        pending.insert(socket, {});
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // A sender that never finishes its line is let go.
        QTimer::singleShot(timeout, socket, [this, socket] {
            if (!pending.contains(socket)) return;
            emit refused(Refusal::unreadable);
            answer(socket, false);
        });
        read(socket);
    }
}

void HandOver::read(QLocalSocket *socket)
{
    auto it = pending.find(socket);
    if (it == pending.end()) return;
    it->append(socket->read(largestMessage + 1 - it->size()));
    const qsizetype end = it->indexOf('\n');
    if (end < 0) {
        if (it->size() > largestMessage) {
            emit refused(Refusal::unreadable);
            answer(socket, false);
        }
        return;
    }
    const QByteArray line = it->left(end);
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(line);
    if (decode.hasError() || text.contains(QChar(0))) {
        emit refused(Refusal::unreadable);
        answer(socket, false);
        return;
    }
    if (text.isEmpty()) {
        answer(socket, true);
        emit received(std::nullopt);
        return;
    }
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid() || address.scheme().isEmpty()) {
        emit refused(Refusal::unreadable);
        answer(socket, false);
        return;
    }
    answer(socket, true);
    emit received(address);
}

void HandOver::answer(QLocalSocket *socket, bool ok)
{
    pending.remove(socket);
    socket->write(ok ? "ok\n" : "refused\n");
    socket->disconnectFromServer();
}
