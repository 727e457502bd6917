#pragma once

#include "platform/keychain.h"

#include <QMap>
#include <QStringList>
#include <optional>
#include <utility>

// An in-memory keychain that records the operations it was asked for and can
// be told to fail any of them.
class FakeKeychain final : public Keychain {
public:
    using Key = std::pair<QString, QString>;

    QMap<Key, QByteArray> items;
    QStringList calls; // "read", "update", "add", "remove", in order

    std::optional<Status> readFailure;
    std::optional<Status> updateFailure;
    std::optional<Status> addFailure;
    std::optional<Status> removeFailure;

    static Status unavailable() { return { notAvailable, QStringLiteral("no keychain") }; }

    Reading read(const QString &service, const QString &account) override
    {
        calls << QStringLiteral("read");
        if (readFailure) return { *readFailure, {} };
        const auto found = items.constFind({ service, account });
        if (found == items.cend()) return { { itemNotFound, {} }, {} };
        return { {}, *found };
    }
    Status update(const QString &service, const QString &account, const QByteArray &data) override
    {
        calls << QStringLiteral("update");
        if (updateFailure) return *updateFailure;
        const auto found = items.find({ service, account });
        if (found == items.end()) return { itemNotFound, {} };
        *found = data;
        return {};
    }
    Status add(const QString &service, const QString &account, const QByteArray &data) override
    {
        calls << QStringLiteral("add");
        if (addFailure) return *addFailure;
        if (items.contains({ service, account })) return { duplicateItem, QStringLiteral("exists") };
        items.insert({ service, account }, data);
        return {};
    }
    Status remove(const QString &service, const QString &account) override
    {
        calls << QStringLiteral("remove");
        if (removeFailure) return *removeFailure;
        return items.remove({ service, account }) ? Status {} : Status { itemNotFound, {} };
    }
};
