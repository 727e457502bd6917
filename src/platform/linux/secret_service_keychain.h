#pragma once

#include "platform/keychain.h"

// Items in the Secret Service of the session bus (GNOME Keyring, KWallet,
// KeePassXC) through libsecret, with the attributes service and account.
class SecretServiceKeychain final : public Keychain {
public:
    Reading read(const QString &service, const QString &account) override;
    Status update(const QString &service, const QString &account, const QByteArray &data) override;
    Status add(const QString &service, const QString &account, const QByteArray &data) override;
    Status remove(const QString &service, const QString &account) override;

    // Whether a Secret Service owns its name on the session bus right now.
    static bool answers();
    // The same for a given bus address, or the bus in a runtime folder when the address is empty.
    static bool answers(const QByteArray &busAddress, const QByteArray &runtimeFolder);
};
