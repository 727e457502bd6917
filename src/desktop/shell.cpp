#include "desktop/shell.h"

#include "app/brand.h"
#include "app/controller.h"
#include "desktop/notices.h"
#include "desktop/qml_language.h"
#include "desktop/status_icon.h"
#include "desktop/status_menu.h"
#include "formats/subscription_link.h"
#include "text/interface_language.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QString componentName(Shell::Window which)
{
    return which == Shell::Window::main ? QStringLiteral("MainWindow") : QStringLiteral("SettingsWindow");
}

QUrl moduleFile(const QString &file)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Pelno/") + file);
}

// Gives the system back what the start (or a window now hidden) used and let
// go of: the components no window holds and the heap's free pages.
void giveBackMemory(QQmlEngine &engine)
{
    engine.trimComponentCache();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// What the main window's first frame is made of: the window, the cases of its
// home screen and the install guide (loaded by address, so not among the
// window's own types); which case is shown depends on the store, the guide
// shows at start without the tunnel service. The window makes the guide and
// the case without servers while it is made, so they are read with it; the
// case with servers is made once the store is read, after the window, so it
// is read then and does not hold up the files the window waits for.
const QString readAheadFiles[] = { QStringLiteral("MainWindow.qml"), QStringLiteral("Home/NoServers.qml"),
    QStringLiteral("Home/InstallGuide.qml") };
const QString readLaterFiles[] = { QStringLiteral("Home/ServersCase.qml") };

// The fonts the main window's texts were laid out in at the last start, one
// QFont::toString() a line (no text of theirs: a server's name stays out).
// Opened again while the loader thread reads the window's files, they are
// ready when the texts are laid out, as Qt keeps shaders for the next start.
QString windowFontsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/pelno/window-fonts");
}

// Enough for every font of the main window; a list longer than that is not ours.
constexpr qsizetype windowFontsLimit = 32;

QStringList rememberedFonts()
{
    QFile file(windowFontsFile());
    if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly)) return {};
    QStringList fonts = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (fonts.size() > windowFontsLimit) return {};
    return fonts;
}

void collectFonts(const QQuickItem *item, QStringList &fonts)
{
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")
        || item->inherits("QQuickTextEdit")) {
        const QString font = item->property("font").value<QFont>().toString();
        if (!fonts.contains(font)) fonts << font;
    }
    for (const QQuickItem *child : item->childItems())
        collectFonts(child, fonts);
}

// The fonts of the window's texts, each once.
QStringList windowFonts(const QQuickWindow &window)
{
    QStringList fonts;
    collectFonts(window.contentItem(), fonts);
    fonts.sort();
    return fonts.mid(0, windowFontsLimit);
}

// Keeps them for the next start to open ahead (Shell::ReadAhead), when they changed.
void rememberFonts(const QQuickWindow &window)
{
    const QStringList fonts = windowFonts(window);
    if (fonts == rememberedFonts()) return;
    const QString path = windowFontsFile();
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(fonts.join(u'\n').toUtf8() + '\n');
    file.commit();
}

} // namespace

Shell::ReadAhead::ReadAhead(QQmlEngine &engine)
    : engine(engine)
{
    for (const QString &file : readAheadFiles)
        components.push_back(
            std::make_unique<QQmlComponent>(&engine, moduleFile(file), QQmlComponent::Asynchronous));
    // The first text laid out and the first image read load these; here it
    // happens while the loader thread is busy.
    QFontMetricsF(QGuiApplication::font()).height();
    for (const QString &line : rememberedFonts()) {
        QFont font;
        if (font.fromString(line)) QFontMetricsF(font).height();
    }
    QImageReader::supportedImageFormats();
}

void Shell::ReadAhead::readLater()
{
    for (const QString &file : readLaterFiles)
        components.push_back(
            std::make_unique<QQmlComponent>(&engine, moduleFile(file), QQmlComponent::Asynchronous));
}

Shell::ReadAhead::~ReadAhead() = default;

bool Shell::ReadAhead::reading() const
{
    return std::ranges::any_of(components, [](const auto &component) { return component->isLoading(); });
}

bool Shell::ReadAhead::ready() const
{
    return std::ranges::all_of(components, [](const auto &component) { return component->isReady(); });
}

Shell::Shell(Controller &controller, QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , controller(controller)
    , engine(engine)
    , language(std::make_unique<QmlLanguage>(controller.model(), engine))
{
    QObject::connect(this, &Shell::settingsAsked, this, [this] { open(Window::settings); });
}

void Shell::startTray()
{
    if (menu) return;
    // Drawn and looked up in the icon theme after the first frame, as the
    // tray's icons are; the windows take it when it comes.
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("pelno"), StatusIcon::icon(StatusIcon::onlineOpacity)));
    menu = std::make_unique<StatusMenu>(controller);
    icon = std::make_unique<StatusIcon>(controller, *menu);
    notices = std::make_unique<Notices>(controller, Notices::desktop(QDBusConnection::sessionBus()));
    QObject::connect(menu.get(), &StatusMenu::openMainRequested, this, [this] { open(Window::main); });
    QObject::connect(
        menu.get(), &StatusMenu::openSettingsRequested, this, [this] { open(Window::settings); });
    QObject::connect(menu.get(), &StatusMenu::quitRequested, this, &Shell::quitRequested);
    QObject::connect(icon.get(), &StatusIcon::activated, this, [this] { open(Window::main); });
    giveBackMemory(engine);
}

Shell::~Shell()
{
    icon.reset();
    for (const auto &window : std::as_const(windows))
        delete window.data();
}

void Shell::take(const QStringList &texts)
{
    open(Window::main);
    // A window that is never drawn (or not made) does not keep the tray away for long.
    QTimer::singleShot(std::chrono::seconds(2), this, &Shell::startTray);
    Model &model = controller.model();
    QList<QUrl> files;
    std::optional<QString> link;
    QStringList refused;
    for (const QString &text : texts) {
        if (text.isEmpty()) continue;
        // The scheme as written; the rest is never parsed as a URL, whose host would be lower-cased.
        const QString scheme = text.section(u':', 0, 0);
        const QString lower = scheme.toLower();
        if (lower == QLatin1String("file")) {
            const QUrl file(text);
            if (file.isLocalFile()) {
                files << file;
                continue;
            }
        }
        // A subscription link or an AmneziaVPN key, as a deep link would carry it.
        if (lower == QLatin1String("https") || lower == QLatin1String("http") || lower == QLatin1String("vpn")
            || SubscriptionLink::unwrapDeepLink(text)) {
            if (!link) link = text;
            continue;
        }
        if (!refused.contains(scheme + u':')) refused << scheme + u':';
    }
    // The sheet holds one offer: the files, else a link.
    if (!files.isEmpty())
        model.offerFiles(files);
    else if (link)
        model.setIncoming(Incoming { QUuid::createUuid(), *link, localized("Мой сервер") });
    if (!refused.isEmpty())
        model.setMessage(localized(
            "%@ не открывает такие ссылки: %@", appDisplayName(), refused.join(QStringLiteral(", "))));
}

void Shell::refuseHandOver(bool foreignUser)
{
    open(Window::main);
    controller.model().setMessage(foreignUser
            ? localized("Файл или ссылка другого пользователя не приняты.")
            : localized("Не удалось прочитать переданный файл или ссылку."));
}

QQuickWindow *Shell::window(Window which) const
{
    return windows.value(which);
}

void Shell::open(Window which)
{
    QQuickWindow *window = windows.value(which);
    if (!window) window = create(which);
    if (!window) return;
    window->show();
    window->raise();
    window->requestActivate();
}

QQuickWindow *Shell::create(Window which)
{
    QQmlComponent component(&engine, moduleFile(componentName(which) + QStringLiteral(".qml")));
    QObject *made = component.createWithInitialProperties(
        { { QStringLiteral("controller"), QVariant::fromValue(&controller) } });
    auto *window = qobject_cast<QQuickWindow *>(made);
    if (!window) {
        qWarning("%s", qPrintable(component.errorString()));
        delete made;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);

    window->installEventFilter(this);
    if (which == Window::main) {
        // The signal is declared in MainWindow.qml, so only the window's
        // meta-object has it; passed on to ours, it reaches a typed connection.
        const QMetaObject *meta = window->metaObject();
        QObject::connect(window, meta->method(meta->indexOfSignal("openSettings()")), this,
            QMetaMethod::fromSignal(&Shell::settingsAsked));
        // The tray, its menu and the notices wait for the window's first frame:
        // what the user waits for is drawn before them.
        QObject::connect(window, &QQuickWindow::frameSwapped, this, &Shell::startTray,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        QObject::connect(
            window, &QQuickWindow::frameSwapped, this, [window] { rememberFonts(*window); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }

    windows.insert(which, window);
    return window;
}

bool Shell::eventFilter(QObject *watched, QEvent *event)
{
    // Once the hidden window's scene is let go of.
    if (event->type() == QEvent::Hide) QTimer::singleShot(0, this, [this] { giveBackMemory(engine); });
    // The application's shortcuts, in every window it opens.
    if (event->type() == QEvent::KeyPress) {
        const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
        if (pressed == QKeySequence(Qt::CTRL | Qt::Key_Comma)) {
            open(Window::settings);
            return true;
        }
        if (pressed == QKeySequence(Qt::CTRL | Qt::Key_Q)) {
            emit quitRequested();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
