#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// The cross-platform WireGuard control protocol over the engine's Unix socket.
using UapiLines = QList<QPair<QByteArray, QByteArray>>;

// Sends one request ("set=1\n...\n\n" or "get=1\n\n") and returns the whole
// answer up to its closing empty line; nullopt when the socket cannot be
// reached or the answer does not come in time.
QCoro::Task<std::optional<QByteArray>> uapiExchange(
    QString socketPath, QByteArray request, std::chrono::milliseconds timeout = std::chrono::seconds(3));

UapiLines uapiLines(const QByteArray &answer);
// The errno line of an answer; -1 when there is none.
int uapiErrno(const QByteArray &answer);
