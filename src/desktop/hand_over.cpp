/*
 * Passes command-line arguments from a later start of the program to the running instance over a
 * local socket. The sender writes one line and waits for the answer, while the listener gathers
 * each connection's bytes in pending until the newline comes. Each end checks the other's uid
 * before any text is sent or read. Removing a socket from pending marks it as answered, so late
 * data and the timer then do nothing.
 */
#include "desktop/hand_over.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The uid of the process at the other end, or nothing when it cannot be told.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

std::optional<uid_t> peerUser(const QLocalSocket &socket)
{
    return peerUser(socket.socketDescriptor());
}

} // namespace

bool HandOver::isPrivateFolder(const QString &folder)
{
    // lstat does not follow a symbolic link, so a link fails the directory test. The mask 077
    // covers group and others: 0700 passes, 0750 leaves 050 and fails.
    struct stat info { };
    if (lstat(QFile::encodeName(folder).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

std::optional<QString> HandOver::defaultPath()
{
    // Qt hands out $XDG_RUNTIME_DIR only when it is the user's and 0700; checked again here.
    return pathIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QDir::tempPath());
}

std::optional<QString> HandOver::pathIn(const QString &runtime, const QString &temporary)
{
    const QString name = QStringLiteral("/pelno.handover");
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) return runtime + name;
    // The shared temporary folder: only inside a folder of our own.
    const QString own = temporary + QStringLiteral("/pelno-%1").arg(getuid());
    // The result is not looked at: the folder may exist from an earlier start, and the check that
    // follows decides either way.
    mkdir(QFile::encodeName(own).constData(), 0700);
    if (isPrivateFolder(own)) return own + name;
    return std::nullopt;
}

QString HandOver::argumentText(const QString &argument, const QString &folder)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(argument).hasMatch()) return argument;
    // The path is made absolute here, since the listener does not know this start's folder; .. is
    // resolved and a space becomes %20.
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(folder).absoluteFilePath(argument)))
        .toString(QUrl::FullyEncoded);
}

bool HandOver::running(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    if (!probe.waitForConnected(1000)) return false;
    const auto listener = peerUser(probe);
    return listener && *listener == getuid();
}

HandOver::Sent HandOver::send(const QString &path, const QStringList &texts)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(timeout.count()))) return Sent::noInstance;
    // Another account's listener gets not a byte: a link may carry a secret token.
    const auto listener = peerUser(socket);
    if (!listener || *listener != getuid()) return Sent::foreignListener;
    QByteArrayList parts;
    for (const QString &text : texts)
        parts << text.toUtf8();
    const QByteArray message = parts.join('\0') + '\n';
    // The listener would refuse it after reading all it may take.
    if (message.size() > largestMessage + 1) return Sent::refused;
    socket.write(message);
    if (!socket.waitForBytesWritten(int(timeout.count()))) return Sent::refused;
    QByteArray reply;
    // The time limit is for each wait, not for the whole answer. A timeout or a closed connection
    // ends the loop, and an incomplete reply counts as refused.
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
    // Only our own leftover is replaced (Qt's listen would rename its socket over any file).
    struct stat info { };
    if (lstat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid != getuid()) return false;
    if (server->listen(path)) return true;
    // A second try after clearing the old socket. Nothing here asks whether an instance still
    // listens on it, so send or running must come first.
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
        // Bytes may have arrived before readyRead was connected, and no signal would come for
        // them.
        read(socket);
    }
}

void HandOver::read(QLocalSocket *socket)
{
    auto it = pending.find(socket);
    if (it == pending.end()) return;
    // At most 65537 bytes are kept: 65536 of text and the newline. With that many and no newline,
    // the message is too long.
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
    QStringList texts;
    if (!line.isEmpty()) {
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
        for (const QByteArray &part : line.split('\0')) {
            // One part that is not UTF-8 or has no scheme refuses the whole line, so received
            // never gets a partial list.
            QStringDecoder decode(QStringDecoder::Utf8);
            const QString text = decode(part);
            if (decode.hasError() || !scheme.match(text).hasMatch()) {
                emit refused(Refusal::unreadable);
                answer(socket, false);
                return;
            }
            texts << text;
        }
    }
    // This removes the entry that the iterator points to, so the iterator must not be used
    // afterwards; texts holds its own copies.
    answer(socket, true);
    emit received(texts);
}

void HandOver::answer(QLocalSocket *socket, bool ok)
{
    pending.remove(socket);
    socket->write(ok ? "ok\n" : "refused\n");
    // The close waits until the answer is written; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromServer();
}
