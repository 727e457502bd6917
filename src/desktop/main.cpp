#include "app/brand.h"
#include "app/controller.h"
#include "core/vault.h"
#include "desktop/activation.h"
#include "desktop/hand_over.h"
#include "desktop/interface_style.h"
#include "desktop/shell.h"
#include "platform/keychain.h"
#include "platform/linux/vpn_platform.h"
#include "platform/system_info.h"
#include "platform/workspace.h"
#include "records/clock.h"
#include "text/interface_language.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(PelnoPlugin)

namespace {

// Without a display the windows and the tray cannot appear; the command line
// client does the same work.
bool hasDisplay()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// A running instance of this user takes the texts (or, with none, only comes forward);
// then this start ends with the status returned. Nothing: this start goes on.
std::optional<int> handOverToRunning(const QString &path, const QStringList &texts, bool trayOnly)
{
    if (trayOnly && texts.isEmpty()) {
        // Nothing to hand over, nothing to raise.
        return HandOver::running(path) ? std::optional(0) : std::nullopt;
    }
    switch (HandOver::send(path, texts)) {
    case HandOver::Sent::delivered:
        return 0;
    case HandOver::Sent::refused:
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(localized("Запущенный %@ не принял файл или ссылку.", appDisplayName())));
        return 1;
    case HandOver::Sent::foreignListener:
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(
                localized("Сокет %@ принадлежит другому пользователю: он не используется.", path)));
        break;
    case HandOver::Sent::noInstance:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!hasDisplay()) {
        // clang-format off
        const QString lines[] = {
            localized("Нет графического сеанса: %@ показывает окна только на рабочем столе.", appDisplayName()),
            localized("Без него пользуйтесь pelnoctl: pelnoctl add ФАЙЛ, pelnoctl list, pelnoctl connect, pelnoctl status, pelnoctl disconnect (pelnoctl --help)."),
        };
        // clang-format on
        for (const QString &line : lines)
            std::fprintf(stderr, "%s\n", qUtf8Printable(line));
        return 2;
    }

    QGuiApplication application(argc, argv);
    // The panel titles the tray item with the application name; no stored path depends on it.
    QGuiApplication::setApplicationName(appDisplayName());
    QGuiApplication::setApplicationDisplayName(appDisplayName());
    QGuiApplication::setDesktopFileName(QStringLiteral("pelno"));
    // Closing every window leaves the program in the tray.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    useInterfaceStyle();

    // pelno [FILE|LINK|KEY…]: a running instance takes them all; else this one does.
    // pelno --tray starts in the tray alone (as when starting with the session).
    QStringList arguments = QGuiApplication::arguments().mid(1);
    const bool trayOnly = arguments.removeAll(QStringLiteral("--tray")) > 0;
    QStringList texts;
    for (const QString &argument : std::as_const(arguments))
        texts << HandOver::argumentText(argument, QDir::currentPath());
    // Without a folder of the user's own there is no hand-over: this start shows its own window.
    const std::optional<QString> handOverPath = HandOver::defaultPath();
    if (handOverPath)
        if (const auto status = handOverToRunning(*handOverPath, texts, trayOnly)) return *status;
    HandOver handOver;
    if (handOverPath) handOver.listen(*handOverPath);

    // Made after the engine has begun reading the window's files, but they
    // outlive the engine, as the bindings it keeps read them.
    std::unique_ptr<Keychain> keychain;
    VpnPlatform::Objects platform;
    std::unique_ptr<Controller> controller;

    QQmlApplicationEngine engine;
    prepareEngine(engine);
    // The window waits for its files; the controller need not.
    std::optional<Shell::ReadAhead> readAhead;
    if (!trayOnly || !texts.isEmpty()) readAhead.emplace(engine);

    keychain = Keychain::forItem(Vault::service, Vault::account);
    platform = VpnPlatform::make();
    controller = std::make_unique<Controller>(Controller::Platform { *keychain, *platform.preferences,
        *platform.activation, SystemInfo::current(), Workspace::desktop(), Clock::system() });
    connectActivation(application, *controller);

    Shell shell(*controller, engine);
    QObject::connect(&shell, &Shell::quitRequested, &application, &QCoreApplication::quit);
    QObject::connect(&handOver, &HandOver::received, &shell, &Shell::take);
    QObject::connect(&handOver, &HandOver::refused, &shell,
        [&shell](HandOver::Refusal why) { shell.refuseHandOver(why == HandOver::Refusal::foreignUser); });
    if (!trayOnly || !texts.isEmpty())
        shell.take(texts);
    else
        shell.startTray();
    if (readAhead) readAhead->readLater();
    readAhead.reset();

    // The shell and its windows go before the controller their bindings read.
    return QGuiApplication::exec();
}
