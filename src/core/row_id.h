#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>
#include <optional>

// The id of one row of the server list: "local:" + profile id, or "sub:" +
// subscription id + ":" + node id. UUIDs are upper-case canonical text; node
// ids may hold ":", so a "sub:" id is split at its first two colons only.
struct RowID {
    // The own profile, or the subscription when `node` is set.
    QUuid id;
    std::optional<QString> node;

    static RowID local(const QUuid &profile) { return { profile, std::nullopt }; }
    static RowID ofNode(const QUuid &subscription, const QString &node) { return { subscription, node }; }
    // Empty pieces before the node id are passed over ("sub::ID:node"); a
    // UUID must be written upper-case.
    static std::optional<RowID> parse(QStringView text);

    bool isLocal() const { return !node; }
    QString text() const;
    bool operator==(const RowID &) const = default;
};

// A UUID as the record and the row ids write it: canonical, upper-case, without braces.
QString uuidText(const QUuid &id);
