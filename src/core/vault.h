#pragma once

#include "platform/keychain.h"
#include "records/errors.h"
#include "records/saved.h"

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

// Keeps the whole saved record as the data of one keychain item. Data that
// does not decode is reported as Damaged and never written over: only erase,
// which the user confirms, removes it. Copies share what the last read or
// write left, so data read again unchanged is not decoded again.
class Vault {
public:
    // The item's identity, the same for every operation.
    static inline const QString service = QStringLiteral("qagclkthfc.idl.bguyvb");
    static inline const QString account = QStringLiteral("profiles-v1");

    // The item exists but its data is not a readable record.
    struct Damaged {
        bool operator==(const Damaged &) const = default;
    };
    using ReadFailure = std::variant<Damaged, ClientError>;

    explicit Vault(Keychain &keychain)
        : keychain_(keychain)
        , known_(std::make_shared<Known>())
    {
    }

    // The stored record; the default record when there is no item yet.
    std::expected<Saved, ReadFailure> read() const;
    // Replaces the item's data, creating the item when there is none.
    std::expected<void, ClientError> write(const Saved &record) const;
    // Deletes the item; a missing item counts as deleted.
    std::expected<void, SystemError> erase() const;

    // Under the keychain's lock: reads the stored record, applies the change
    // and writes what it gives (nothing: nothing to write). The record stored
    // afterwards, written or not. Damaged data is never changed.
    using Change = std::function<std::optional<Saved>(Saved)>;
    std::expected<Saved, ReadFailure> commit(const Change &change) const;

    Keychain &keychain() const { return keychain_; }

private:
    std::expected<Saved, ReadFailure> readUnlocked() const;
    std::expected<void, ClientError> writeUnlocked(const Saved &record) const;

    // The data last read or written, by its digest (the data itself would
    // cost as much again as its record), and its record.
    struct Known {
        std::mutex mutex;
        std::optional<QByteArray> digest;
        Saved record;
    };
    static QByteArray digestOf(const QByteArray &data);

    Keychain &keychain_;
    std::shared_ptr<Known> known_;
};

// What the user reads for a failed read: the message of a ClientError; a
// damaged store is shown by its own state, not by a message.
QString failureText(const Vault::ReadFailure &failure);
