#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// The file chooser of the add sheet: the desktop's own (the XDG desktop
// portal) where one answers on the session bus, else Qt Widgets' file dialog,
// shown by the program pelno-choose-files beside this one (the desktop
// program itself links no Widgets). Either starts in the home folder, takes
// several files and words its title and filters in the interface language
// (the program is told the language for Qt's own texts, the dialog's buttons).
class QProcess;

class FilePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The window the chooser belongs to.
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // A chooser is on screen (or being asked for).
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    enum class Via { portal, program };
    Q_ENUM(Via)

    explicit FilePicker(QObject *parent = nullptr);
    ~FilePicker() override;

    QWindow *window() const { return window_; }
    void setWindow(QWindow *window);
    bool isOpen() const { return open_; }
    // Which chooser the last pick() opened.
    Via via() const { return via_; }
    // The bus the portal is looked for on; the session bus unless a test says otherwise.
    void setBus(const QDBusConnection &bus) { bus_ = bus; }
    // The fallback chooser program; pelno-choose-files in this program's folder
    // unless a test says otherwise.
    void setProgram(const QString &path) { program_ = path; }
    QString program() const { return program_; }
    // What the program is told: title, filters, home folder, language and, on
    // X11, the window the dialog belongs to.
    QStringList programArguments() const;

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
    void startProgram();
    void programFinished();
    void listenFor(const QString &handle);
    void stopListening();

    QPointer<QWindow> window_;
    QDBusConnection bus_;
    QString program_;
    QProcess *chooser = nullptr;
    QString handle_;
    bool open_ = false;
    Via via_ = Via::program;
};
