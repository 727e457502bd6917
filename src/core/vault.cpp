#include "core/vault.h"

#include "text/localized.h"

#include <QCryptographicHash>

namespace {

ClientError writeFailure()
{
    return ClientError(localized("Не удалось сохранить профиль в связку ключей."));
}

} // namespace

QByteArray Vault::digestOf(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

std::expected<Saved, Vault::ReadFailure> Vault::read() const
{
    return readUnlocked();
}

std::expected<void, ClientError> Vault::write(const Saved &record) const
{
    return writeUnlocked(record);
}

std::expected<Saved, Vault::ReadFailure> Vault::readUnlocked() const
{
    const Keychain::Reading reading = keychain_.read(service, account);
    if (reading.status.code == Keychain::itemNotFound) return Saved {};
    if (!reading.status.ok())
        return std::unexpected(ClientError(localized("Не удалось открыть связку ключей.")));
    const QByteArray digest = digestOf(reading.data);
    {
        const std::lock_guard guard(known_->mutex);
        // The same bytes give the same record, and keep its texts' buffers.
        if (known_->digest == digest) return known_->record;
    }
    auto record = Saved::decode(reading.data);
    if (!record) return std::unexpected(Damaged {});
    const std::lock_guard guard(known_->mutex);
    known_->digest = digest;
    known_->record = *record;
    return std::move(*record);
}

std::expected<void, ClientError> Vault::writeUnlocked(const Saved &record) const
{
    const QByteArray data = record.encoded();
    Keychain::Status status = keychain_.update(service, account, data);
    if (status.code == Keychain::itemNotFound) status = keychain_.add(service, account, data);
    if (!status.ok()) return std::unexpected(writeFailure());
    const std::lock_guard guard(known_->mutex);
    known_->digest = digestOf(data);
    known_->record = record;
    return {};
}

std::expected<Saved, Vault::ReadFailure> Vault::commit(const Change &change) const
{
    const auto lock = keychain_.lock();
    if (!lock) return std::unexpected(writeFailure());
    auto stored = readUnlocked();
    if (!stored) {
        if (std::holds_alternative<Damaged>(stored.error())) return stored;
        return std::unexpected(writeFailure());
    }
    std::optional<Saved> changed = change(*stored);
    if (!changed) return stored;
    const auto written = writeUnlocked(*changed);
    if (!written) return std::unexpected(written.error());
    return std::move(*changed);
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
