#include "service_fixture.h"

#include <QFile>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace {

// Records its arguments (a batch's: each of its commands); the kernel has no WireGuard here, and the command
// matching $FAKE_IP_FAIL (a shell pattern) fails as ip would.
// With $FAKE_IP_KERNEL set the kernel has WireGuard, with $FAKE_IP_AMNEZIA the
// amneziawg interface type; the command matching
// $FAKE_IP_SLOW takes a second.
const char fakeIp[] = R"(#!/bin/sh
case "$*" in
  # "ip -4 -force -batch -": each line of standard input is one command of that family.
  *" -force -batch -") while read -r line; do echo "$1 $line" >> "$FAKE_IP_LOG"; done; exit 0 ;;
esac
echo "$*" >> "$FAKE_IP_LOG"
case "$*" in
  *"type wireguard") [ -n "$FAKE_IP_KERNEL" ] && exit 0; echo "Error: Unknown device type." >&2; exit 2 ;;
  *"type amneziawg") [ -n "$FAKE_IP_AMNEZIA" ] && exit 0; echo "Error: Unknown device type." >&2; exit 2 ;;
esac
if [ -n "$FAKE_IP_FAIL" ]; then
  case "$*" in
    $FAKE_IP_FAIL) echo "RTNETLINK answers: File exists" >&2; exit 2 ;;
  esac
fi
if [ -n "$FAKE_IP_SLOW" ]; then
  case "$*" in
    $FAKE_IP_SLOW) sleep 1 ;;
  esac
fi
exit 0
)";

// The kernel engine's tool: records its calls and the configuration it is
// given (keys masked); "show NAME dump" answers like wg does. With
// $FAKE_WG_FAIL set, setconf fails and quotes its input, as wg does with a bad line.
const char fakeWg[] = R"(#!/bin/sh
echo "$*" >> "$FAKE_WG_LOG"
case "$1" in
  setconf) [ -n "$FAKE_WG_FAIL" ] && { cat >&2; exit 1; }
           sed -E 's/^(PrivateKey|PresharedKey) = .*/\1 = (key)/' >> "$FAKE_WG_LOG" ;;
  show) printf 'PRIVATE\tPUBLIC\t0\t51820\nPEER\t(none)\t127.0.0.1:51820\t0.0.0.0/0\t1766232000\t92\t148\t25\n' ;;
esac
exit 0
)";

// nftables: notes in the ip log whether the kill switch was put in place or taken away.
const char fakeNft[] = R"(#!/bin/sh
input=$(cat)
case "$input" in
  *chain*) echo "nft install" ;;
  *) echo "nft remove" ;;
esac >> "$FAKE_IP_LOG"
)";

// The AmneziaWG layer: records its settings in $FAKE_AWG_LOG and its pid
// beside them, then answers as the layer does. With $FAKE_AWG_REFUSE it
// refuses a setting the way the layer does.
const char fakeLayer[] = R"(#!/bin/sh
echo $$ > "$FAKE_AWG_LOG.pid"
while read -r line; do
  echo "$line" >> "$FAKE_AWG_LOG"
  [ "$line" = end ] && break
done
if [ -n "$FAKE_AWG_REFUSE" ]; then echo "pelno-awg: bad setting h1" >&2; exit 2; fi
echo "ready 127.0.0.1:47001 198.51.100.9:40001"
while read -r line; do
  [ "$line" = stats ] && echo "stats in=5 out=7 dropped=2"
done
exit 0
)";

const char fakeResolvectl[] = R"(#!/bin/sh
echo "$*" >> "$FAKE_RESOLVECTL_LOG"
)";

void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

} // namespace

void ServiceFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    writeFile(path("ip"), fakeIp, true);
    writeFile(path("wg"), fakeWg, true);
    writeFile(path("resolvectl"), fakeResolvectl, true);
    writeFile(path("nft"), fakeNft, true);
    writeFile(path("pelno-awg"), fakeLayer, true);
    writeFile(path("awg"), fakeWg, true);
    qputenv("FAKE_WG_LOG", path("wg.log").toUtf8());
    qputenv("FAKE_RESOLVECTL_LOG", path("resolvectl.log").toUtf8());
    qunsetenv("FAKE_IP_KERNEL");
    qunsetenv("FAKE_IP_AMNEZIA");
    qunsetenv("FAKE_AWG_REFUSE");
    qputenv("FAKE_AWG_LOG", path("awg.log").toUtf8());
    qunsetenv("FAKE_IP_SLOW");
    qunsetenv("FAKE_WG_FAIL");
    writeFile(path("resolv.conf"), "nameserver 192.0.2.53\n");
    QDir().mkpath(path("sys/net/ipv4/conf/all"));
    writeFile(path("sys/net/ipv4/conf/all/src_valid_mark"), "0\n");
    qputenv("FAKE_IP_LOG", path("ip.log").toUtf8());
    qputenv("FAKE_UAPI_DIR", dir.path().toUtf8());
    qputenv("FAKE_UAPI_LOG", path("uapi.log").toUtf8());
    qunsetenv("FAKE_IP_FAIL");

    // Other users' test clients (nobody, in group nogroup) reach the socket inside.
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
    settings.socketPath = path("run/tunneld.sock");
    settings.socketGroup = QStringLiteral("nogroup");
    settings.notice = [this](const QString &text) { notices << text; };
    TunnelSettings &tunnel = settings.tunnel;
    tunnel.interfaceName = QStringLiteral("pelnotest0");
    tunnel.ip = path("ip");
    tunnel.wireguardGo = QStringLiteral(FAKE_ENGINE_PATH);
    tunnel.amneziawgGo = path("no-amneziawg-go");
    tunnel.awgLayer = path("no-pelno-awg");
    tunnel.wg = path("no-wg");
    tunnel.awg = path("no-awg");
    tunnel.resolvectl = path("no-resolvectl");
    tunnel.nft = path("nft"); // never the machine's own firewall
    tunnel.resolvConf = path("resolv.conf");
    tunnel.uapiDir = dir.path();
    tunnel.sysctlDir = path("sys");
    tunnel.stateDir = path("state");
    startService();
}

void ServiceFixture::startService()
{
    client.reset();
    if (service) QCoro::waitFor(service->shutdown());
    service = std::make_unique<TunnelService>(settings, clock);
    QString error;
    ASSERT_TRUE(service->listen(&error)) << qPrintable(error);
    client = std::make_unique<TunnelClient>();
    QObject::connect(client.get(), &TunnelClient::statusEvent, [this](const QJsonObject &event) {
        // Network events come with any change of this machine's links: only status ones are kept.
        if (event.value("event").toString() == u"status") events << event;
    });
    ASSERT_TRUE(QCoro::waitFor(client->open(settings.socketPath)));
}

void ServiceFixture::TearDown()
{
    client.reset();
    if (service) QCoro::waitFor(service->shutdown());
    service.reset();
}

QJsonObject ServiceFixture::call(const QString &op, QJsonObject arguments)
{
    const auto reply = QCoro::waitFor(client->call(op, arguments));
    EXPECT_TRUE(reply.has_value()) << qPrintable(op);
    return reply.value_or(QJsonObject {});
}

QString ServiceFixture::saveConfiguration(const QString &lang, bool excludeLocal)
{
    const QJsonObject configuration {
        { QStringLiteral("serverAddress"), QStringLiteral("Test server") },
        { QStringLiteral("providerConfiguration"),
            QJsonObject { { QStringLiteral("profile"), QStringLiteral("local:1") },
                { QStringLiteral("lang"), lang } } },
        { QStringLiteral("excludeLocalNetworks"), excludeLocal },
    };
    const QJsonObject reply
        = call(QStringLiteral("save"), { { QStringLiteral("configuration"), configuration } });
    EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool());
    return reply.value(QStringLiteral("configuration"))
        .toObject()
        .value(QStringLiteral("identifier"))
        .toString();
}

QString ServiceFixture::secret(const QString &config, QStringList exclude)
{
    QJsonObject object { { QStringLiteral("profileID"), QStringLiteral("local:1") },
        { QStringLiteral("config"), config } };
    object.insert(QStringLiteral("exclude"), QJsonArray::fromStringList(exclude));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString ServiceFixture::fullTunnelConfig()
{
    return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.8.0.2/32\nDNS = 10.8.0.1\n\n"
                          "[Peer]\nPublicKey = %2\nPresharedKey = %3\nEndpoint = 127.0.0.1:51820\n"
                          "AllowedIPs = 0.0.0.0/0, 10.9.0.0/16\nPersistentKeepalive = 25\n")
        .arg(clientPrivateKey, serverPublicKey, presharedKey);
}

QJsonObject ServiceFixture::start(const QString &identifier, const QString &config, QStringList exclude)
{
    const QJsonObject options { { QStringLiteral("secret"), secret(config, exclude) } };
    return call(QStringLiteral("start"),
        { { QStringLiteral("identifier"), identifier }, { QStringLiteral("options"), options } });
}

QStringList ServiceFixture::ipCommands() const
{
    return lines(QStringLiteral("ip.log"));
}

QStringList ServiceFixture::lines(const QString &name) const
{
    return QString::fromUtf8(readFile(name)).split(u'\n', Qt::SkipEmptyParts);
}

QByteArray ServiceFixture::message(const QByteArray &data)
{
    return QCoro::waitFor(client->message(data)).value_or("(no reply)");
}

QByteArray ServiceFixture::readFile(const QString &name) const
{
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
