#pragma once

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QLocalSocket;

// One instance per user: a later `pelno FILE|LINK` hands its argument to the
// running one over a local socket in the user's runtime folder and ends.
// Only the same user may hand anything over; the socket's peer is checked.
//
// On the wire: the address as UTF-8 text and a newline (an empty line only
// raises the window); the answer "ok" or "refused" and a newline.
class HandOver : public QObject {
    Q_OBJECT
public:
    enum class Refusal { unreadable, foreignUser };
    enum class Sent { delivered, refused, noInstance };

    static constexpr qsizetype largestMessage = 64 * 1024;
    static constexpr std::chrono::milliseconds timeout { 5000 };

    // $XDG_RUNTIME_DIR/pelno.handover
    static QString defaultPath();
    // A command-line argument as the address to open: a URL as written when
    // it has a scheme, else a file relative to `folder`.
    static QUrl argumentAddress(const QString &argument, const QString &folder);

    // Gives `address` (empty: nothing to open) to the instance listening on `path`.
    static Sent send(const QString &path, const std::optional<QUrl> &address);

    // The socket is the user's alone; tests open it wider to reach the peer check.
    explicit HandOver(
        QLocalServer::SocketOptions access = QLocalServer::UserAccessOption, QObject *parent = nullptr);
    ~HandOver() override;
    // Takes the socket over, replacing one left behind by an instance that
    // ended without removing it.
    bool listen(const QString &path);

signals:
    void received(std::optional<QUrl> address);
    void refused(HandOver::Refusal why);

private:
    void accept();
    void read(QLocalSocket *socket);
    void answer(QLocalSocket *socket, bool ok);

    QLocalServer *server;
    QHash<QLocalSocket *, QByteArray> pending;
};
