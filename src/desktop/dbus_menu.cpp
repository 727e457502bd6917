/*
 * Serves a flat tray menu over D-Bus: stream operators translate the message structs, and the
 * panel's calls are answered from the list last given to setItems. Lookups go through an index
 * from id to position, and a revision number tells panels that their copy is old. Id 0 is the
 * root, with fixed properties and no place in the list. Calls about one item answer an unknown id
 * with an error; group calls skip or return it.
 */
#include "desktop/dbus_menu.h"

#include <QDBusMetaType>
#include <QGuiApplication>

// A D-Bus signature cannot contain itself, so each child is wrapped in a variant, and streaming
// that variant comes back to this operator for the child's own children.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::Node &node)
{
    argument.beginStructure();
    argument << node.id << node.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenu::Node &child : node.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::Node &node)
{
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    node.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        DBusMenu::Node made;
        // A structure inside a variant arrives still packed as a QDBusArgument, so it is unpacked
        // here by a recursive call.
        child.variant().value<QDBusArgument>() >> made;
        node.children << made;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::Properties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::Properties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::RemovedProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::RemovedProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::GroupEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::GroupEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

namespace {

// An empty name list means every property, not none. Names the item lacks are left out, without
// falling back to the defaults: label and icon-name asked of an item with only a label give just
// the label.
QVariantMap only(const QVariantMap &properties, const QStringList &names)
{
    if (names.isEmpty()) return properties;
    QVariantMap chosen;
    for (const QString &name : names)
        if (const auto found = properties.constFind(name); found != properties.cend())
            chosen.insert(name, *found);
    return chosen;
}

// The root holds the items as its submenu.
const QVariantMap rootProperties { { QStringLiteral("children-display"), QStringLiteral("submenu") } };

// What an item has when it does not say otherwise.
const QVariantMap defaults {
    { QStringLiteral("type"), QStringLiteral("standard") },
    { QStringLiteral("label"), QString() },
    { QStringLiteral("enabled"), true },
    { QStringLiteral("visible"), true },
    { QStringLiteral("icon-name"), QString() },
    { QStringLiteral("toggle-type"), QString() },
    { QStringLiteral("toggle-state"), -1 },
    { QStringLiteral("children-display"), QString() },
};

} // namespace

DBusMenu::DBusMenu(QObject *parent)
    : QObject(parent)
{
    // The local static runs the registration once, with the first menu made; Qt needs it to pass
    // these types over D-Bus.
    static const bool registered = [] {
        qDBusRegisterMetaType<Node>();
        qDBusRegisterMetaType<Properties>();
        qDBusRegisterMetaType<QList<Properties>>();
        qDBusRegisterMetaType<RemovedProperties>();
        qDBusRegisterMetaType<QList<RemovedProperties>>();
        qDBusRegisterMetaType<GroupEvent>();
        qDBusRegisterMetaType<QList<GroupEvent>>();
        // An item's "shortcut".
        qDBusRegisterMetaType<QList<QStringList>>();
        return true;
    }();
    (void)registered;
}

// The index must match items_, so both are replaced together. Ids 5 and 7 are stored as positions
// 0 and 1; of a repeated id the later item is found. The revision rises before the signal, so a
// slot calling GetLayout gets the new number.
void DBusMenu::setItems(QList<Item> items)
{
    items_ = std::move(items);
    positions.clear();
    positions.reserve(items_.size());
    for (qsizetype i = 0; i < items_.size(); ++i)
        positions.insert(items_[i].id, i);
    ++revision_;
    emit LayoutUpdated(revision_, 0);
}

QString DBusMenu::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

// The pointer goes into items_, so it is valid only until the next setItems.
const DBusMenu::Item *DBusMenu::find(int id) const
{
    const auto found = positions.constFind(id);
    return found == positions.cend() ? nullptr : &items_[*found];
}

// Once an error reply is sent, Qt ignores what the slot returns. A direct C++ call has no message
// to answer, so nothing is sent for it.
void DBusMenu::refuse(int id)
{
    if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item %1").arg(id));
}

// Any depth but 0 gives the items, as there is only one level: 1 and -1 answer alike.
uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, Node &layout)
{
    if (parentId == 0) {
        layout = { 0, only(rootProperties, propertyNames), {} };
        if (recursionDepth != 0) {
            layout.children.reserve(items_.size());
            for (const Item &item : std::as_const(items_))
                layout.children.append({ item.id, only(item.properties, propertyNames), {} });
        }
    } else if (const Item *item = find(parentId)) {
        layout = { item->id, only(item->properties, propertyNames), {} };
    } else {
        refuse(parentId);
    }
    return revision_;
}

// With no ids the answer covers the items but not the root; with ids it keeps their order and
// leaves out unknown ones.
QList<DBusMenu::Properties> DBusMenu::GetGroupProperties(
    const QList<int> &ids, const QStringList &propertyNames)
{
    QList<Properties> found;
    if (ids.isEmpty()) {
        for (const Item &item : std::as_const(items_))
            found.append({ item.id, only(item.properties, propertyNames) });
        return found;
    }
    for (int id : ids) {
        if (id == 0)
            found.append({ 0, only(rootProperties, propertyNames) });
        else if (const Item *item = find(id))
            found.append({ id, only(item->properties, propertyNames) });
    }
    return found;
}

QDBusVariant DBusMenu::GetProperty(int id, const QString &name)
{
    const Item *item = find(id);
    if (!item && id != 0) {
        refuse(id);
        return {};
    }
    const QVariantMap &properties = item ? item->properties : rootProperties;
    if (const auto found = properties.constFind(name); found != properties.cend())
        return QDBusVariant(*found);
    // Items hold only what differs from the defaults, so a missing enabled is answered with true;
    // a name in neither map is an error.
    if (const auto standard = defaults.constFind(name); standard != defaults.cend())
        return QDBusVariant(*standard);
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item property %1").arg(name));
    return {};
}

void DBusMenu::handle(int id, const QString &eventId)
{
    // A click on the root is ignored, and event names other than these three are dropped without
    // an error.
    if (eventId == QLatin1String("clicked")) {
        if (id != 0) emit clicked(id);
    } else if (eventId == QLatin1String("opened")) {
        emit opened();
    } else if (eventId == QLatin1String("closed")) {
        emit closed();
    }
}

void DBusMenu::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    if (!known(id)) {
        refuse(id);
        return;
    }
    handle(id, eventId);
}

// Calls handle rather than Event, which would turn one unknown id into an error for the whole
// group.
QList<int> DBusMenu::EventGroup(const QList<GroupEvent> &events)
{
    QList<int> idErrors;
    for (const GroupEvent &event : events) {
        if (known(event.id))
            handle(event.id, event.eventId);
        else
            idErrors << event.id;
    }
    return idErrors;
}

bool DBusMenu::AboutToShow(int id)
{
    if (!known(id)) {
        refuse(id);
        return false;
    }
    // Only the root has items under it.
    if (id != 0) return false;
    // The owner may call setItems while the signal runs, which raises the revision; the comparison
    // turns that into the answer. A slot run later, through a queued connection, is not counted.
    const uint before = revision_;
    emit aboutToShow();
    return revision_ != before;
}

QList<int> DBusMenu::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    QList<int> updatesNeeded;
    for (int id : ids) {
        // Checked first, so AboutToShow never sends an error for the whole group.
        if (!known(id))
            idErrors << id;
        else if (AboutToShow(id))
            updatesNeeded << id;
    }
    return updatesNeeded;
}
