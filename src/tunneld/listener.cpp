#include "tunneld/listener.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr std::chrono::milliseconds retryDelay { 100 };
}

SocketListener::SocketListener(Accepted onAccepted, Notice onNotice)
    : accepted(std::move(onAccepted))
    , notice(std::move(onNotice))
{
}

SocketListener::~SocketListener()
{
    close();
}

void SocketListener::close()
{
    notifier.reset();
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
        unlink(QFile::encodeName(path).constData());
    }
    if (spare >= 0) ::close(spare);
    spare = -1;
}

bool SocketListener::listen(const QString &socketPath, const QString &groupName, QString *error)
{
    close();
    path = socketPath;
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(encoded.size()) >= sizeof address.sun_path) {
        *error = QStringLiteral("socket path too long: %1").arg(path);
        return false;
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));

    const int made = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (made < 0) {
        *error = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    unlink(encoded.constData());
    // The file is the owner's alone (umask) until its group is set, so nobody
    // else can connect in between.
    const mode_t before = umask(0077);
    const bool bound = bind(made, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    umask(before);
    if (!bound || ::listen(made, SOMAXCONN) != 0) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        ::close(made);
        if (bound) unlink(encoded.constData());
        return false;
    }
    // Which group may connect besides the owner (root). Without it nobody
    // else can: never everyone.
    const struct group *entry = getgrnam(groupName.toLocal8Bit().constData());
    const bool shared = entry && chown(encoded.constData(), uid_t(-1), entry->gr_gid) == 0;
    chmod(encoded.constData(), shared ? 0660 : 0600);
    if (!entry)
        notice(QStringLiteral("group %1 does not exist: only root can use the service").arg(groupName));
    else if (!shared)
        notice(QStringLiteral("cannot give the socket to group %1: only root can use the service")
                   .arg(groupName));
    fd = made;
    spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &SocketListener::acceptAll);
    return true;
}

void SocketListener::acceptAll()
{
    for (;;) {
        const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0) {
            accepted(client);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if ((errno == EMFILE || errno == ENFILE) && spare >= 0) {
            // Take the waiting connection with the spare descriptor and close
            // it: otherwise it stays pending and wakes us for ever.
            // (Linux reports EMFILE before it looks for a waiting connection.)
            ::close(spare);
            const int dropped = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (dropped >= 0) ::close(dropped);
            spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (dropped < 0) return;
            notice(QStringLiteral("refused a connection: out of file descriptors"));
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // Anything else may last a while: try again shortly instead of spinning.
        notice(QStringLiteral("accept: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        notifier->setEnabled(false);
        QTimer::singleShot(retryDelay, this, [this] {
            if (spare < 0) spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (notifier) notifier->setEnabled(true);
        });
        return;
    }
}
