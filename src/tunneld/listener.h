#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

// The service's listening Unix socket. Unlike QLocalServer it never stops
// listening on an accept error: when the process is out of file descriptors
// the waiting connection is taken with a spare descriptor and closed, so the
// socket file stays and later clients are served again.
class SocketListener : public QObject {
    Q_OBJECT
public:
    using Accepted = std::function<void(int fd)>;
    using Notice = std::function<void(const QString &text)>;

    SocketListener(Accepted accepted, Notice notice);
    ~SocketListener() override;

    // Binds `path` (replacing a stale socket file), listens, and gives the
    // file to `group` with mode 0660 (the owner's alone, 0600, when there is
    // no such group). False with a reason on failure.
    bool listen(const QString &path, const QString &group, QString *error);
    void close();

private:
    void acceptAll();

    Accepted accepted;
    Notice notice;
    int fd = -1;
    int spare = -1; // given up to take a connection when descriptors run out
    QString path;
    std::unique_ptr<QSocketNotifier> notifier;
};
