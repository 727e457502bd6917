#pragma once

#include "app/controller.h"
#include "ui/keyed_rows.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The server list sheet's rows, flat: per group a header, its servers (or a
// note that it has none) and, for a subscription, a link to its details.
// Changes arrive as row differences, so the view keeps its place.
class ServerRows : public KeyedRows {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Controller *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Refreshing needs a subscription and no refresh running.
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY changed)

public:
    enum class Kind { Header, Server, None, Details };
    Q_ENUM(Kind)
    enum Role {
        KindRole = Qt::UserRole + 1,
        IdRole, // the server row id; the group's id for the other kinds
        TextRole, // group title, server name, or the details link
        ProtoRole,
        FlagRole,
        UsableRole,
        SelectedRole,
        OwnRole, // an own server: may be renamed and removed
        SubscriptionRole, // the subscription's id text, for details
    };
    Q_ENUM(Role)

    struct Row {
        Kind kind = Kind::Server;
        QString id;
        QString text;
        QString proto;
        QString flag;
        bool usable = true;
        bool selected = false;
        bool own = false;
        QString subscription;
        QString key() const;
        bool operator==(const Row &) const = default;
    };
    // The rows of these groups with this selection.
    static QList<Row> rows(const QList<ServerGroup> &groups, const std::optional<QString> &selected);
    // The keyboard stops on servers that can be chosen and on details links.
    static bool isStop(const Row &row);
    // The stop `by` stops away from row `from` (-1 before the first), clamped to
    // the first and last stop; -1 when there is none.
    static int step(const QList<Row> &rows, int from, int by);
    // Where the keyboard enters the list: the selected server, else the first stop.
    static int entry(const QList<Row> &rows);

    explicit ServerRows(QObject *parent = nullptr);

    Controller *controller() const { return controller_; }
    void setController(Controller *controller);
    bool empty() const { return rows_.isEmpty(); }
    bool busy() const;
    bool canRefresh() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Reads the store again if it could not be read, then refreshes every subscription.
    Q_INVOKABLE void refreshAll();
    // Own servers only; any other id is ignored.
    Q_INVOKABLE void rename(const QString &id, const QString &name);
    Q_INVOKABLE void remove(const QString &id);
    Q_INVOKABLE int step(int from, int by) const { return step(rows_, from, by); }
    Q_INVOKABLE int entry() const { return entry(rows_); }

    // Brings the rows to `next` by their keys (KeyedRows).
    void apply(QList<Row> next);

signals:
    void controllerChanged();
    void changed();

private:
    void update();

    QPointer<Controller> controller_;
    QList<QMetaObject::Connection> watches;
    QList<Row> rows_;
};
