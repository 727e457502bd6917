#pragma once

#include "platform/keychain.h"

#include <memory>

// Items in the Secret Service of the session bus (GNOME Keyring, KWallet,
// KeePassXC) through libsecret, with the attributes service and account.
class SecretServiceKeychain final : public Keychain {
public:
    // The lock every program shares is a file in the runtime folder (or, on a
    // system without one, in the file store's folder).
    SecretServiceKeychain();
    // libsecret is loaded from `libraryFile` at the first call; while it cannot
    // be, every call fails as it does while no Secret Service answers.
    explicit SecretServiceKeychain(QString lockPath, QByteArray libraryFile = "libsecret-1.so.0");
    ~SecretServiceKeychain() override;
    static QString lockPathFor(const QByteArray &runtimeFolder, const QString &fileFolder);

    Reading read(const QString &service, const QString &account) override;
    Status update(const QString &service, const QString &account, const QByteArray &data) override;
    Status add(const QString &service, const QString &account, const QByteArray &data) override;
    Status remove(const QString &service, const QString &account) override;
    // Cancels the calls in progress: an open prompt is dismissed and the call
    // fails with `interruptedText`.
    void interrupt() override;
    static inline const QString interruptedText = QStringLiteral("The keychain call was interrupted");
    std::expected<std::unique_ptr<Lock>, Status> lock() override;
    std::unique_ptr<Watch> watch(
        const QString &service, const QString &account, std::function<void()> changed) override;
    const QString &lockPath() const { return lockPath_; }

    // Whether a Secret Service owns its name on the session bus right now.
    static bool answers();
    // The same for a given bus address, or the bus in a runtime folder when the address is empty.
    static bool answers(const QByteArray &busAddress, const QByteArray &runtimeFolder);
    // The session bus's address: the one given, else the bus in the runtime folder; empty without either.
    static QByteArray sessionAddress(const QByteArray &busAddress, const QByteArray &runtimeFolder);

private:
    QString lockPath_;
    // The calls in progress, each with what cancels it.
    class Calls;
    std::unique_ptr<Calls> calls_;
};
