#pragma once

#include <QDBusConnection>
#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// The file chooser of the add sheet: the desktop's own (the XDG desktop
// portal) where one answers on the session bus, else the Qt Widgets dialog.
// Either starts in the home folder, takes several files and words its title
// and filters in the interface language (the shell installs Qt's own
// translations for the widgets dialog's buttons).
class FilePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The window the chooser belongs to.
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // A chooser is on screen (or being asked for).
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    enum class Via { portal, widgets };
    Q_ENUM(Via)

    explicit FilePicker(QObject *parent = nullptr);
    ~FilePicker() override;

    QWindow *window() const { return window_; }
    void setWindow(QWindow *window);
    bool isOpen() const { return open_; }
    // Which chooser the last pick() opened.
    Via via() const { return via_; }
    // The Widgets dialog while it is shown.
    QFileDialog *dialog() const { return dialog_; }

    // The bus the portal is looked for on; the session bus unless a test says otherwise.
    void setBus(const QDBusConnection &bus) { bus_ = bus; }

    // Opens a chooser; `chosen` reports the files, nothing is reported when the user cancels.
    Q_INVOKABLE void pick();

    // Title and filters as the chooser shows them.
    static QString title();
    struct Filter {
        QString name;
        QStringList patterns;
    };
    static QList<Filter> filters();

signals:
    void windowChanged();
    void openChanged();
    void chosen(const QList<QUrl> &files);

private slots:
    void portalResponse(uint response, const QVariantMap &results);

private:
    void setOpen(bool value);
    void askPortal();
    void openWidgets();
    void listenFor(const QString &handle);
    void stopListening();

    QPointer<QWindow> window_;
    QDBusConnection bus_;
    QPointer<QFileDialog> dialog_;
    QString handle_;
    bool open_ = false;
    Via via_ = Via::widgets;
};
