#include "app/activation.h"
#include "app/brand.h"
#include "app/controller.h"
#include "app/interface_style.h"
#include "app/language.h"
#include "app/shell.h"
#include "records/clock.h"
#include "core/vault.h"
#include "platform/keychain.h"
#include "platform/linux/vpn_platform.h"
#include "platform/system_info.h"
#include "platform/workspace.h"

#include <QApplication>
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

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pelno"));
    QApplication::setApplicationDisplayName(appDisplayName());
    QApplication::setDesktopFileName(QStringLiteral("pelno"));
    // Closing every window leaves the program in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    useInterfaceStyle();

    const auto keychain = Keychain::forItem(Vault::service, Vault::account);
    const auto platform = VpnPlatform::make();
    auto controller = std::make_unique<Controller>(Controller::Platform { *keychain, *platform.preferences,
        *platform.activation, SystemInfo::current(), Workspace::desktop(), Clock::system() });
    connectActivation(application, *controller);

    QQmlApplicationEngine engine;
    prepareEngine(engine);
    Shell shell(*controller, engine);
    QObject::connect(&shell, &Shell::quitRequested, &application, &QCoreApplication::quit);
    shell.open(Shell::Window::main);

    // The shell and its windows go before the controller their bindings read.
    return QApplication::exec();
}
