#include "platform/linux/file_keychain.h"

#include "platform/linux/file_lock.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Keychain::Status failure(const QString &what, int error)
{
    return { Keychain::ioError,
        QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))) };
}

// Service and account may hold any characters; Base64url keeps them out of the
// path syntax ("/", "..") while staying one-to-one.
QString nameComponent(const QString &text)
{
    return QString::fromLatin1(
        text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool exists(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool makeFolder(const QString &folder)
{
    return QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

class FolderWatch final : public Keychain::Watch {
public:
    FolderWatch(const QString &folder, std::function<void()> changed)
    {
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_,
            [changed = std::move(changed)](const QString &) { changed(); });
        watcher_.addPath(folder);
    }
    bool watching() const { return !watcher_.directories().isEmpty(); }

private:
    QFileSystemWatcher watcher_;
};

} // namespace

FileKeychain::FileKeychain()
    : FileKeychain(defaultFolder())
{
}

FileKeychain::FileKeychain(QString folder)
    : folder_(std::move(folder))
{
}

QString FileKeychain::defaultFolder()
{
    // GenericDataLocation honours XDG_DATA_HOME and falls back to ~/.local/share.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/pelno");
}

QString FileKeychain::itemPath(const QString &service, const QString &account) const
{
    return folder_ + u'/' + nameComponent(service) + u'.' + nameComponent(account) + QStringLiteral(".item");
}

bool FileKeychain::holds(const QString &service, const QString &account) const
{
    return exists(itemPath(service, account));
}

Keychain::Reading FileKeychain::read(const QString &service, const QString &account)
{
    const QString path = itemPath(service, account);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!exists(path)) return { { itemNotFound, {} }, {} };
        return { { ioError, QStringLiteral("%1: %2").arg(path, file.errorString()) }, {} };
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return { { ioError, QStringLiteral("%1: %2").arg(path, file.errorString()) }, {} };
    return { {}, std::move(data) };
}

Keychain::Status FileKeychain::update(const QString &service, const QString &account, const QByteArray &data)
{
    const QString path = itemPath(service, account);
    if (!exists(path)) return { itemNotFound, {} };
    return write(path, data);
}

Keychain::Status FileKeychain::add(const QString &service, const QString &account, const QByteArray &data)
{
    const QString path = itemPath(service, account);
    if (exists(path)) return { duplicateItem, QStringLiteral("%1 already exists").arg(path) };
    return write(path, data);
}

Keychain::Status FileKeychain::remove(const QString &service, const QString &account)
{
    const QString path = itemPath(service, account);
    if (::unlink(QFile::encodeName(path).constData()) == 0) return {};
    if (errno == ENOENT) return { itemNotFound, {} };
    return failure(path, errno);
}

std::expected<std::unique_ptr<Keychain::Lock>, Keychain::Status> FileKeychain::lock()
{
    return FileLock::take(lockPath());
}

std::unique_ptr<Keychain::Watch> FileKeychain::watch(
    const QString &, const QString &, std::function<void()> changed)
{
    // The folder is watched, not the item: the item may not exist yet, and
    // each write puts a new file in its place.
    if (!makeFolder(folder_)) return nullptr;
    auto watch = std::make_unique<FolderWatch>(folder_, std::move(changed));
    if (!watch->watching()) return nullptr;
    return watch;
}

Keychain::Status FileKeychain::write(const QString &path, const QByteArray &data)
{
    if (!makeFolder(folder_)) return failure(folder_, errno);
    const QByteArray folderName = QFile::encodeName(folder_);

    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData()); // left over from an interrupted write
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return failure(path, errno);
    const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.constData());
        return failure(path, error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(path, error);
    }
    // The rename itself must reach the disk too.
    const int dir = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}
