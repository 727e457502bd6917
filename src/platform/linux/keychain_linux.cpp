#include "platform/keychain.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/secret_service_keychain.h"

Keychain::Environment Keychain::Environment::current()
{
    return { qgetenv("PELNO_KEYCHAIN"), qgetenv("DBUS_SESSION_BUS_ADDRESS"), qgetenv("XDG_RUNTIME_DIR"),
        FileKeychain::defaultFolder() };
}

std::unique_ptr<Keychain> Keychain::forItem(
    const QString &service, const QString &account, const Environment &environment)
{
    const auto secretService = [&] {
        return std::make_unique<SecretServiceKeychain>(
            SecretServiceKeychain::lockPathFor(environment.runtimeFolder, environment.fileFolder));
    };
    if (environment.setting == "secret-service") return secretService();
    if (environment.setting == "file") return std::make_unique<FileKeychain>(environment.fileFolder);

    // Once the file store holds the item it stays the store, so the data is
    // never split between two places.
    auto file = std::make_unique<FileKeychain>(environment.fileFolder);
    if (file->holds(service, account)
        || !SecretServiceKeychain::answers(environment.busAddress, environment.runtimeFolder))
        return file;
    return secretService();
}
