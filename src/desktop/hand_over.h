#pragma once

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>

class QLocalSocket;

// One instance per user: a later `pelno FILE|LINK|KEY…` hands its arguments
// to the running one over a local socket in a folder the user alone owns, and
// ends. Both ends check the other's uid: nothing is sent to, or taken from,
// another account.
//
// On the wire: one line of UTF-8 text, the arguments separated by NUL bytes
// (no command-line argument can hold one), and a newline; an empty line only
// raises the window. A single argument is thus the line an earlier one-argument
// sender wrote. The answer is "ok" or "refused" and a newline. Each text is the
// argument byte for byte (a key's case matters), or, for a file, its file:// URL.
class HandOver : public QObject {
    Q_OBJECT
public:
    enum class Refusal { unreadable, foreignUser };
    // foreignListener: the socket's listener is another account; nothing was sent.
    enum class Sent { delivered, refused, noInstance, foreignListener };

    static constexpr qsizetype largestMessage = 64 * 1024;
    static constexpr std::chrono::milliseconds timeout { 5000 };

    // $XDG_RUNTIME_DIR/pelno.handover, else pelno-UID/pelno.handover in the
    // temporary folder, a folder made 0700 and used only while it is this
    // user's and closed to others. Nothing when neither is safe.
    static std::optional<QString> defaultPath();
    // The same choice between a runtime folder (may be empty) and a temporary folder.
    static std::optional<QString> pathIn(const QString &runtime, const QString &temporary);
    // `folder` is this user's alone: owned by them, no access for others, no symbolic link.
    static bool isPrivateFolder(const QString &folder);
    // A command-line argument as the text to hand over: as written when it
    // has a scheme (vpn://, https://, file://), else the file:// URL of a
    // file relative to `folder`.
    static QString argumentText(const QString &argument, const QString &folder);

    // An instance of this user listens on `path`.
    static bool running(const QString &path);
    // Gives `texts` (none: nothing to open) to the instance listening on `path`.
    static Sent send(const QString &path, const QStringList &texts);

    // The socket is the user's alone; tests open it wider to reach the peer check.
    explicit HandOver(
        QLocalServer::SocketOptions access = QLocalServer::UserAccessOption, QObject *parent = nullptr);
    ~HandOver() override;
    // Takes the socket over, replacing one of this user's left behind by an
    // instance that ended without removing it; another user's is left alone.
    bool listen(const QString &path);

signals:
    // Every text in the order given; none when the window is only to come forward.
    void received(QStringList texts);
    void refused(HandOver::Refusal why);

private:
    void accept();
    void read(QLocalSocket *socket);
    void answer(QLocalSocket *socket, bool ok);

    QLocalServer *server;
    QHash<QLocalSocket *, QByteArray> pending;
};
