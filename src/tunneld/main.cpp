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
#include <unistd.h>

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

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Pelno tunnel service"));
    parser.addHelpOption();
    const auto option = [&](const char *name, const char *what, const QString &value) {
        QCommandLineOption entry(
            QString::fromLatin1(name), QString::fromLatin1(what), QStringLiteral("path"), value);
        parser.addOption(entry);
        return entry;
    };
    const auto socket = option("socket", "control socket", settings.socketPath);
    const auto state = option("state", "state folder (root only)", tunnel.stateDir);
    const auto wireguardGo = option("wireguard-go", "userspace WireGuard engine", tunnel.wireguardGo);
    const auto amneziawgGo = option("amneziawg-go", "userspace AmneziaWG engine", tunnel.amneziawgGo);
    // The layer is installed beside the service.
    tunnel.awgLayer = QCoreApplication::applicationDirPath() + QStringLiteral("/pelno-awg");
    const auto awgLayer
        = option("pelno-awg", "AmneziaWG layer, used when no AmneziaWG engine is installed", tunnel.awgLayer);
    const auto wg = option("wg", "wg tool (kernel engine)", tunnel.wg);
    const auto awg = option("awg", "awg tool (amneziawg kernel engine)", tunnel.awg);
    const auto ip = option("ip", "ip tool", tunnel.ip);
    const auto resolvectl = option("resolvectl", "resolvectl tool", tunnel.resolvectl);
    const auto nft = option("nft", "nft tool (kill switch)", tunnel.nft);
    const auto resolvConf
        = option("resolv-conf", "resolv.conf managed without resolvectl", tunnel.resolvConf);
    const auto interfaceName = option("interface", "tunnel interface name", tunnel.interfaceName);
    const auto number = [&](const char *name, const char *what, qint64 value) {
        QCommandLineOption entry(QString::fromLatin1(name), QString::fromLatin1(what),
            QStringLiteral("number"), QString::number(value));
        parser.addOption(entry);
        return entry;
    };
    const QCommandLineOption group(QStringLiteral("socket-group"),
        QStringLiteral("group whose members may use the socket"), QStringLiteral("group"),
        settings.socketGroup);
    parser.addOption(group);
    ConnectionLimits &limits = settings.connections;
    const auto perUid = number("connections-per-uid", "open connections of one user", limits.perUid);
    const auto total = number("connections", "open connections in all", limits.total);
    const auto unsent = number("unsent-bytes", "unread replies held for one client", limits.unsentBytes);
    const auto stored = number(
        "configurations-per-uid", "stored configurations of one user", settings.store.configurations);
    const auto storedBytes
        = number("stored-bytes-per-uid", "bytes of one user's stored configurations", settings.store.bytes);
    parser.process(app);
    settings.socketGroup = parser.value(group);
    bool numbersOk = true;
    const auto positive = [&](const QCommandLineOption &entry) {
        bool ok = false;
        const qint64 value = parser.value(entry).toLongLong(&ok);
        numbersOk = numbersOk && ok && value > 0;
        return value;
    };
    limits.perUid = int(positive(perUid));
    limits.total = int(positive(total));
    limits.unsentBytes = positive(unsent);
    settings.store.configurations = positive(stored);
    settings.store.bytes = positive(storedBytes);
    if (!numbersOk) {
        std::fprintf(stderr, "pelno-tunneld: limits must be positive numbers\n");
        return 2;
    }

    settings.socketPath = parser.value(socket);
    tunnel.stateDir = parser.value(state);
    tunnel.wireguardGo = parser.value(wireguardGo);
    tunnel.amneziawgGo = parser.value(amneziawgGo);
    tunnel.awgLayer = parser.value(awgLayer);
    tunnel.wg = parser.value(wg);
    tunnel.awg = parser.value(awg);
    tunnel.ip = parser.value(ip);
    tunnel.resolvectl = parser.value(resolvectl);
    tunnel.resolvConf = parser.value(resolvConf);
    tunnel.nft = parser.value(nft);
    tunnel.interfaceName = parser.value(interfaceName);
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
