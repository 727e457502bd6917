#pragma once

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A flat menu over the com.canonical.dbusmenu protocol, the way desktop
// panels read a tray item's menu: items (an id and the properties that differ
// from the protocol's defaults) under the root, id 0. What the panel does
// comes back as the C++ signals; the owner answers `aboutToShow` by calling
// setItems() at once when the menu should change first.
class DBusMenu : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    struct Item {
        int id = 0;
        QVariantMap properties;
        bool operator==(const Item &) const = default;
    };
    // One node of GetLayout's answer, (ia{sv}av).
    struct Node {
        int id = 0;
        QVariantMap properties;
        QList<Node> children;
    };
    struct Properties {
        int id = 0;
        QVariantMap properties;
    };
    struct RemovedProperties {
        int id = 0;
        QStringList names;
    };
    // One event of EventGroup, (isvu).
    struct GroupEvent {
        int id = 0;
        QString eventId;
        QDBusVariant data;
        uint timestamp = 0;
    };

    explicit DBusMenu(QObject *parent = nullptr);

    // Replaces the items and tells the panels (LayoutUpdated, a new revision).
    void setItems(QList<Item> items);
    const QList<Item> &items() const { return items_; }
    uint revision() const { return revision_; }

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    Q_SCRIPTABLE uint GetLayout(
        int parentId, int recursionDepth, const QStringList &propertyNames, DBusMenu::Node &layout);
    Q_SCRIPTABLE QList<DBusMenu::Properties> GetGroupProperties(
        const QList<int> &ids, const QStringList &propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString &name);
    Q_SCRIPTABLE void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const QList<DBusMenu::GroupEvent> &events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const QList<DBusMenu::Properties> &updatedProps,
        const QList<DBusMenu::RemovedProperties> &removedProps);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

    // The panel's events, for the owner.
    void aboutToShow();
    void opened();
    void closed();
    void clicked(int id);

private:
    const Item *find(int id) const;
    bool known(int id) const { return id == 0 || find(id); }
    void handle(int id, const QString &eventId);
    void refuse(int id);

    QList<Item> items_;
    // Where each item is in items_, by its id: a panel may ask for thousands by id.
    QHash<int, qsizetype> positions;
    uint revision_ = 1;
};

Q_DECLARE_METATYPE(DBusMenu::Node)
Q_DECLARE_METATYPE(DBusMenu::Properties)
Q_DECLARE_METATYPE(DBusMenu::RemovedProperties)
Q_DECLARE_METATYPE(DBusMenu::GroupEvent)

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::Node &node);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::Node &node);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::Properties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::Properties &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::RemovedProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::RemovedProperties &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::GroupEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::GroupEvent &event);
