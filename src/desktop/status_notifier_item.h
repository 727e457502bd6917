#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

// A tray item as desktop panels read it, over the StatusNotifierItem
// protocol (org.kde.StatusNotifierItem): an application's status item with
// its icon as pixmaps, a tool tip and a dbusmenu menu at `menu`. A click on
// the icon comes back as `activated`.
class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")

public:
    // One size of an icon, (iiay): ARGB32 pixels in network byte order.
    struct Pixmap {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        bool operator==(const Pixmap &) const = default;
    };
    using Pixmaps = QList<Pixmap>;
    // (sa(iiay)ss): an icon name, its pixmaps, a title and a description.
    struct Tip {
        QString iconName;
        Pixmaps pixmaps;
        QString title;
        QString description;
    };

private:
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(StatusNotifierItem::Pixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(StatusNotifierItem::Pixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(StatusNotifierItem::Pixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(QString IconThemePath READ noName)
    Q_PROPERTY(StatusNotifierItem::Tip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    StatusNotifierItem(
        const QString &id, const QString &title, const QString &menuPath, QObject *parent = nullptr);

    // The image as the protocol carries it.
    static Pixmap pixmap(const QImage &image);

    // Each tells the panels (NewIcon, NewToolTip) when it changes something.
    void setIcon(const Pixmaps &pixmaps);
    void setToolTip(const QString &text);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return id_; }
    QString title() const { return title_; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString noName() const { return {}; }
    Pixmaps iconPixmap() const { return icon; }
    Pixmaps noPixmaps() const { return {}; }
    Tip toolTip() const { return { {}, {}, tip, {} }; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return menu_; }

public slots:
    Q_SCRIPTABLE void Activate(int x, int y);
    // The panel shows the menu itself; a middle click and the wheel mean nothing here.
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);

signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString &status);

    void activated();

private:
    QString id_;
    QString title_;
    QDBusObjectPath menu_;
    Pixmaps icon;
    QString tip;
};

Q_DECLARE_METATYPE(StatusNotifierItem::Pixmap)
Q_DECLARE_METATYPE(StatusNotifierItem::Tip)

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierItem::Pixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierItem::Pixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierItem::Tip &tip);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierItem::Tip &tip);
