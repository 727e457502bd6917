#pragma once

#include "platform/keychain.h"

// Items as files of their own in a folder only the user can enter, for
// machines without a Secret Service. Each write goes to a temporary file that
// is synced and renamed over the old one, so a crash leaves the old or the new
// data, never a mix.
class FileKeychain final : public Keychain {
public:
    // $XDG_DATA_HOME/pelno, or ~/.local/share/pelno.
    FileKeychain();
    explicit FileKeychain(QString folder);

    Reading read(const QString &service, const QString &account) override;
    Status update(const QString &service, const QString &account, const QByteArray &data) override;
    Status add(const QString &service, const QString &account, const QByteArray &data) override;
    Status remove(const QString &service, const QString &account) override;
    // A lock file in the folder, so every program on the same folder shares it.
    std::expected<std::unique_ptr<Lock>, Status> lock() override;
    // The folder's entries through inotify: a write renames a new file into place.
    std::unique_ptr<Watch> watch(
        const QString &service, const QString &account, std::function<void()> changed) override;

    bool holds(const QString &service, const QString &account) const;
    QString itemPath(const QString &service, const QString &account) const;
    const QString &folder() const { return folder_; }
    QString lockPath() const { return folder_ + QStringLiteral("/store.lock"); }

    static QString defaultFolder();

private:
    Status write(const QString &path, const QByteArray &data);

    QString folder_;
};
