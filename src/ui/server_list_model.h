#pragma once

#include "core/model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqml.h>

// The server list as rows for a list view: one row per server, grouped by
// origin, with a placeholder row for a subscription without servers and a
// details row closing each subscription's group. A change of the store moves,
// inserts, removes and updates rows by their key, so a view keeps its scroll
// position and current row across a refresh.
class ServerListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Model *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum class Kind { Server, Empty, Details };
    Q_ENUM(Kind)
    enum Role {
        KeyRole = Qt::UserRole + 1, // unique: the row id, or "empty:"/"details:" + group id
        KindRole,
        IdRole, // ServerItem fields; empty on other kinds
        NameRole,
        ProtoRole,
        FlagRole,
        UsableRole,
        SelectedRole,
        GroupIdRole,
        GroupTitleRole,
        GroupNoteRole, // empty when the group has none
        SubscriptionRole, // the subscription's id, empty for own servers
    };

    struct Row {
        QString key;
        Kind kind = Kind::Server;
        ServerItem item;
        QString groupId;
        QString groupTitle;
        QString groupNote;
        QString subscription;
        bool selected = false;
        bool operator==(const Row &) const = default;
    };
    static QList<Row> rowsOf(const QList<ServerGroup> &groups, const std::optional<QString> &selected);

    explicit ServerListModel(QObject *parent = nullptr);

    Model *store() const { return model; }
    void setStore(Model *store);
    int count() const { return int(current.size()); }
    const QList<Row> &rows() const { return current; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows to `next` with the fewest moves it finds; rows with the
    // same key stay the same row.
    void apply(QList<Row> next);

signals:
    void storeChanged();
    void countChanged();

private:
    void refresh();

    QPointer<Model> model;
    QList<QMetaObject::Connection> watches;
    QList<Row> current;
};
