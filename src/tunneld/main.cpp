#include "async/detach.h"
#include "records/clock.h"
#include "tunneld/service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>
#include <variant>

namespace {

QCoro::Task<> quitAfterShutdown(TunnelService &service)
{
    co_await service.shutdown();
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("pelno-tunneld"));
    ServiceSettings settings;
    TunnelSettings &tunnel = settings.tunnel;

    // The layer is installed beside the service.
    tunnel.awgLayer = QCoreApplication::applicationDirPath() + QStringLiteral("/pelno-awg");
    ConnectionLimits &limits = settings.connections;
    // Every option, its help text and the setting it sets: the setting's value is the default.
    struct Option {
        const char *name;
        const char *valueName;
        const char *help;
        std::variant<QString *, int *, qint64 *> value;
    };
    const Option options[] = {
        { "socket", "path", "control socket", &settings.socketPath },
        { "state", "path", "state folder (root only)", &tunnel.stateDir },
        { "wireguard-go", "path", "userspace WireGuard engine", &tunnel.wireguardGo },
        { "amneziawg-go", "path", "userspace AmneziaWG engine", &tunnel.amneziawgGo },
        { "pelno-awg", "path", "AmneziaWG layer, used when no AmneziaWG engine is installed",
            &tunnel.awgLayer },
        { "wg", "path", "wg tool (kernel engine)", &tunnel.wg },
        { "awg", "path", "awg tool (amneziawg kernel engine)", &tunnel.awg },
        { "ip", "path", "ip tool", &tunnel.ip },
        { "resolvectl", "path", "resolvectl tool", &tunnel.resolvectl },
        { "nft", "path", "nft tool (kill switch)", &tunnel.nft },
        { "resolv-conf", "path", "resolv.conf managed without resolvectl", &tunnel.resolvConf },
        { "interface", "path", "tunnel interface name", &tunnel.interfaceName },
        { "socket-group", "group", "group whose members may use the socket", &settings.socketGroup },
        { "connections-per-uid", "number", "open connections of one user", &limits.perUid },
        { "connections", "number", "open connections in all", &limits.total },
        { "unsent-bytes", "number", "unread replies held for one client", &limits.unsentBytes },
        { "configurations-per-uid", "number", "stored configurations of one user",
            &settings.store.configurations },
        { "stored-bytes-per-uid", "number", "bytes of one user's stored configurations",
            &settings.store.bytes },
    };
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Pelno tunnel service"));
    parser.addHelpOption();
    for (const Option &option : options) {
        const QString initial = std::visit(
            [](auto *value) {
                if constexpr (std::is_same_v<decltype(value), QString *>)
                    return *value;
                else
                    return QString::number(*value);
            },
            option.value);
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name),
            QString::fromLatin1(option.help), QString::fromLatin1(option.valueName), initial));
    }
    parser.process(app);
    bool numbersOk = true;
    for (const Option &option : options) {
        const QString given = parser.value(QString::fromLatin1(option.name));
        std::visit(
            [&](auto *value) {
                if constexpr (std::is_same_v<decltype(value), QString *>) {
                    *value = given;
                } else {
                    bool ok = false;
                    const qint64 number = given.toLongLong(&ok);
                    numbersOk = numbersOk && ok && number > 0;
                    *value = std::remove_pointer_t<decltype(value)>(number);
                }
            },
            option.value);
    }
    if (!numbersOk) {
        std::fprintf(stderr, "pelno-tunneld: limits must be positive numbers\n");
        return 2;
    }
    static const QRegularExpression interfaceForm(QStringLiteral("^[A-Za-z0-9_.-]{1,15}$"));
    if (!interfaceForm.match(tunnel.interfaceName).hasMatch()) {
        std::fprintf(stderr, "pelno-tunneld: bad interface name\n");
        return 2;
    }

    // SIGTERM and SIGINT take the tunnel down before the service leaves. The
    // handler only wakes the event loop; the mask stays as it is, so the
    // engines the service starts can still be terminated.
    static int wake[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wake) != 0) return 1;
    struct sigaction action { };
    action.sa_handler = [](int) { [[maybe_unused]] auto written = write(wake[1], "x", 1); };
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    const int signalFd = wake[0];

    TunnelService service(settings, Clock::system());
    QString error;
    if (!service.listen(&error)) {
        std::fprintf(stderr, "pelno-tunneld: %s\n", qPrintable(error));
        return 1;
    }
    QSocketNotifier notifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (read(signalFd, &byte, 1) <= 0) return;
        notifier.setEnabled(false);
        detach(quitAfterShutdown(service));
    });
    return app.exec();
}
