#include "platform/keychain.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/secret_service_keychain.h"

std::unique_ptr<Keychain> Keychain::forItem(const QString &service, const QString &account)
{
    const QByteArray setting = qgetenv("PELNO_KEYCHAIN");
    if (setting == "secret-service") return std::make_unique<SecretServiceKeychain>();
    if (setting == "file") return std::make_unique<FileKeychain>();

    // Once the file store holds the item it stays the store, so the data is
    // never split between two places.
    auto file = std::make_unique<FileKeychain>();
    if (file->holds(service, account) || !SecretServiceKeychain::answers()) return file;
    return std::make_unique<SecretServiceKeychain>();
}
