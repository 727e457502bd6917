#include "tunneld/uapi.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <qcoro/qcorolocalsocket.h>

QCoro::Task<std::optional<QByteArray>> uapiExchange(
    QString socketPath, QByteArray request, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.setServerName(socketPath);
    if (!co_await qCoro(socket).connectToServer(QIODevice::ReadWrite, timeout)) co_return std::nullopt;
    socket.write(request);
    QByteArray answer;
    QDeadlineTimer deadline(timeout);
    while (!answer.endsWith("\n\n")) {
        if (socket.bytesAvailable() == 0) {
            const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
            if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
                co_return std::nullopt;
            if (!co_await qCoro(socket).waitForReadyRead(remaining)) {
                answer += socket.readAll();
                if (answer.endsWith("\n\n")) break;
                co_return std::nullopt;
            }
        }
        answer += socket.readAll();
    }
    socket.disconnectFromServer();
    co_return answer;
}

UapiLines uapiLines(const QByteArray &answer)
{
    UapiLines lines;
    for (const QByteArray &line : answer.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) continue;
        lines.append({ line.left(equals), line.mid(equals + 1) });
    }
    return lines;
}

int uapiErrno(const QByteArray &answer)
{
    for (const auto &[key, value] : uapiLines(answer)) {
        if (key != "errno") continue;
        bool ok = false;
        const int number = value.toInt(&ok);
        return ok ? number : -1;
    }
    return -1;
}
