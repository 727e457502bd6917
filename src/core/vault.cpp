#include "core/vault.h"

#include "text/localized.h"

std::expected<Saved, Vault::ReadFailure> Vault::read() const
{
    const Keychain::Reading reading = keychain_.read(service, account);
    if (reading.status.code == Keychain::itemNotFound) return Saved {};
    if (!reading.status.ok())
        return std::unexpected(ClientError(localized("Не удалось открыть связку ключей.")));
    auto record = Saved::decode(reading.data);
    if (!record) return std::unexpected(Damaged {});
    return std::move(*record);
}

std::expected<void, ClientError> Vault::write(const Saved &record) const
{
    const QByteArray data = record.encoded();
    Keychain::Status status = keychain_.update(service, account, data);
    if (status.code == Keychain::itemNotFound) status = keychain_.add(service, account, data);
    if (!status.ok())
        return std::unexpected(ClientError(localized("Не удалось сохранить профиль в связку ключей.")));
    return {};
}

std::expected<void, SystemError> Vault::erase() const
{
    const Keychain::Status status = keychain_.remove(service, account);
    if (status.ok() || status.code == Keychain::itemNotFound) return {};
    return std::unexpected(SystemError(QStringLiteral("keychain"), status.code, status.description));
}

QString failureText(const Vault::ReadFailure &failure)
{
    if (const auto *error = std::get_if<ClientError>(&failure)) return error->message;
    return {};
}
