#include "desktop/status_notifier_item.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QtEndian>

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierItem::Pixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierItem::Pixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierItem::Tip &tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierItem::Tip &tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.description;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(
    const QString &id, const QString &title, const QString &menuPath, QObject *parent)
    : QObject(parent)
    , id_(id)
    , title_(title)
    , menu_(menuPath)
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Pixmap>();
        qDBusRegisterMetaType<Pixmaps>();
        qDBusRegisterMetaType<Tip>();
        return true;
    }();
    (void)registered;
}

StatusNotifierItem::Pixmap StatusNotifierItem::pixmap(const QImage &image)
{
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    Pixmap made { plain.width(), plain.height(), {} };
    made.bytes.resize(qsizetype(plain.width()) * plain.height() * 4);
    auto *out = reinterpret_cast<uchar *>(made.bytes.data());
    for (int y = 0; y < plain.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(plain.constScanLine(y));
        for (int x = 0; x < plain.width(); ++x, out += 4)
            qToBigEndian(line[x], out);
    }
    return made;
}

void StatusNotifierItem::setIcon(const Pixmaps &pixmaps)
{
    if (icon == pixmaps) return;
    icon = pixmaps;
    emit NewIcon();
}

void StatusNotifierItem::setToolTip(const QString &text)
{
    if (tip == text) return;
    tip = text;
    emit NewToolTip();
}

void StatusNotifierItem::Activate(int, int)
{
    emit activated();
}

void StatusNotifierItem::ContextMenu(int, int) { }

void StatusNotifierItem::SecondaryActivate(int, int) { }

void StatusNotifierItem::Scroll(int, const QString &) { }
