#include "platform/linux/file_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Keychain::Status failure(const QString &what, int error)
{
    return { Keychain::ioError,
        QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))) };
}

} // namespace

std::expected<std::unique_ptr<Keychain::Lock>, Keychain::Status> FileLock::take(const QString &path)
{
    const QString folder = QFileInfo(path).path();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) return std::unexpected(failure(folder, errno));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(failure(path, errno));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return std::unexpected(failure(path, error));
    }
    return std::unique_ptr<Keychain::Lock>(new FileLock(fd));
}

FileLock::~FileLock()
{
    // Closing the only descriptor of the open file lets go of its lock.
    ::close(fd_);
}
