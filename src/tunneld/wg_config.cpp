#include "tunneld/wg_config.h"

#include "formats/config_check.h"
#include "formats/config_lines.h"

#include <QRegularExpression>
#include <string>
#include <vector>

namespace {

const QStringList amneziaKeys {
    QStringLiteral("jc"),
    QStringLiteral("jmin"),
    QStringLiteral("jmax"),
    QStringLiteral("s1"),
    QStringLiteral("s2"),
    QStringLiteral("s3"),
    QStringLiteral("s4"),
    QStringLiteral("h1"),
    QStringLiteral("h2"),
    QStringLiteral("h3"),
    QStringLiteral("h4"),
    QStringLiteral("i1"),
    QStringLiteral("i2"),
    QStringLiteral("i3"),
    QStringLiteral("i4"),
    QStringLiteral("i5"),
    QStringLiteral("j1"),
    QStringLiteral("j2"),
    QStringLiteral("j3"),
    QStringLiteral("itime"),
};

std::optional<QByteArray> parseKey(const QString &value)
{
    const auto decoded
        = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32 || value.size() != 44) return std::nullopt;
    return decoded.decoded;
}

std::optional<qint64> parseNumber(const QString &value, qint64 max)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(value).hasMatch()) return std::nullopt;
    const qint64 number = value.toLongLong();
    if (number > max) return std::nullopt;
    return number;
}

QStringList listValue(const QString &value)
{
    QStringList items;
    for (const QString &part : value.split(u','))
        if (const QString item = part.trimmed(); !item.isEmpty()) items << item;
    return items;
}

bool parseNetworks(const QString &value, QList<WgNetwork> &into)
{
    for (const QString &item : listValue(value)) {
        const auto network = WgNetwork::parse(item);
        if (!network) return false;
        into << *network;
    }
    return true;
}

bool parseEndpoint(const QString &value, WgPeer &peer)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9.\-_]+)):([0-9]{1,5})$)"));
    const auto match = form.match(value);
    if (!match.hasMatch()) return false;
    const int port = match.captured(3).toInt();
    if (port < 1 || port > 65535) return false;
    peer.endpointHost = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (!match.captured(1).isEmpty() && QHostAddress(peer.endpointHost).isNull()) return false;
    peer.endpointPort = quint16(port);
    return true;
}

bool readInterfaceKey(const QString &key, const QString &value, WgConfig &config)
{
    if (key == u"privatekey") {
        const auto parsed = parseKey(value);
        if (!parsed) return false;
        config.privateKey = *parsed;
    } else if (key == u"listenport") {
        const auto port = parseNumber(value, 65535);
        if (!port) return false;
        config.listenPort = int(*port);
    } else if (key == u"fwmark") {
        if (value == u"off") return true;
        bool ok = false;
        const quint32 mark = value.toUInt(&ok, 0);
        if (!ok) return false;
        config.fwmark = mark;
    } else if (key == u"mtu") {
        const auto mtu = parseNumber(value, 65535);
        if (!mtu || *mtu < 576) return false;
        config.mtu = int(*mtu);
    } else if (key == u"address") {
        return parseNetworks(value, config.addresses);
    } else if (key == u"dns") {
        for (const QString &item : listValue(value)) {
            const QHostAddress address(item);
            if (!address.isNull())
                config.dns << address;
            else if (QRegularExpression(QStringLiteral("^[A-Za-z0-9.\\-_~]+$")).match(item).hasMatch())
                config.dnsSearch << item;
            else
                return false;
        }
    } else if (key == u"table") {
        config.routes = value.compare(u"off", Qt::CaseInsensitive) != 0;
    } else if (amneziaKeys.contains(key)) {
        if (value.isEmpty()) return false;
        config.amnezia.append({ key, value });
    }
    // Other keys (SaveConfig, keys of newer tools) change nothing the service does.
    return true;
}

bool readPeerKey(const QString &key, const QString &value, WgPeer &peer)
{
    if (key == u"publickey") {
        const auto parsed = parseKey(value);
        if (!parsed) return false;
        peer.publicKey = *parsed;
    } else if (key == u"presharedkey") {
        const auto parsed = parseKey(value);
        if (!parsed) return false;
        peer.presharedKey = *parsed;
    } else if (key == u"endpoint") {
        return parseEndpoint(value, peer);
    } else if (key == u"allowedips") {
        return parseNetworks(value, peer.allowedIPs);
    } else if (key == u"persistentkeepalive") {
        if (value == u"off") return true;
        const auto seconds = parseNumber(value, 65535);
        if (!seconds) return false;
        peer.keepalive = int(*seconds);
    }
    return true;
}

// The same checks the app makes: the service takes configurations from any
// member, screened or not, and hands the parameters to an engine or the layer.
std::optional<AmneziaParams::Failure> amneziaFailure(const QList<QPair<QString, QString>> &settings)
{
    std::vector<std::pair<std::string, std::string>> owned;
    owned.reserve(size_t(settings.size()));
    for (const auto &[key, value] : settings)
        owned.emplace_back(key.toStdString(), value.toStdString());
    std::vector<std::pair<std::string_view, std::string_view>> pairs(owned.begin(), owned.end());
    const auto read = AmneziaParams::read(pairs);
    if (read) return std::nullopt;
    return read.error();
}

} // namespace

std::optional<WgNetwork> WgNetwork::parse(QStringView text)
{
    const qsizetype slash = text.indexOf(u'/');
    const QString host = (slash < 0 ? text : text.left(slash)).toString();
    QHostAddress address;
    if (host.contains(u'%') || !address.setAddress(host)) return std::nullopt;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!v6 && address.protocol() != QAbstractSocket::IPv4Protocol) return std::nullopt;
    int prefix = v6 ? 128 : 32;
    if (slash >= 0) {
        const auto number = parseNumber(text.mid(slash + 1).toString(), prefix);
        if (!number) return std::nullopt;
        prefix = int(*number);
    }
    return WgNetwork { address, prefix };
}

QString WgNetwork::text() const
{
    const auto subnet = QHostAddress::parseSubnet(addressText());
    return subnet.first.toString() + u'/' + QString::number(prefix);
}

QString WgNetwork::addressText() const
{
    return address.toString() + u'/' + QString::number(prefix);
}

std::expected<WgConfig, WgConfigFailure> readWgConfig(const QString &text)
{
    enum class Section { None, Interface, Peer, Other } section = Section::None;
    WgConfig config;
    bool sawInterface = false;
    int number = 0;
    ConfigLines::Reader reader(text);
    const bool control = ConfigLines::controlCharacterIndex(text) >= 0;
    while (const auto line = reader.next()) {
        // Line numbers as an editor shows them: the empty line the shared
        // rules see inside a "\r\n" is not one.
        const qsizetype at = line->text.data() - text.constData();
        const bool insideCrLf = line->text.isEmpty() && at > 0 && at < text.size() && text[at - 1] == u'\r'
            && text[at] == u'\n';
        if (!insideCrLf) ++number;
        // Whatever such a line says, another tool may read it otherwise.
        if (control && ConfigLines::controlCharacterIndex(line->text) >= 0)
            return std::unexpected(WgConfigFailure { WgConfigFailure::ControlCharacter, number });
        const QStringView content = line->content;
        if (content.isEmpty()) continue;
        if (line->header) {
            const QString name = ConfigLines::sectionName(content);
            if (name == u"[interface]") {
                section = Section::Interface;
                sawInterface = true;
            } else if (name == u"[peer]") {
                section = Section::Peer;
                config.peers.append(WgPeer {});
            } else {
                section = Section::Other;
            }
            continue;
        }
        // Hooks would run as root: refused wherever they appear, however spelled.
        if (ConfigCheck::firstWord(content) == ConfigCheck::Word::command)
            return std::unexpected(WgConfigFailure { WgConfigFailure::Hooks, number });
        const auto pair = ConfigLines::keyValue(content);
        if (!pair || pair->key.isEmpty())
            return std::unexpected(WgConfigFailure { WgConfigFailure::BadLine, number });
        const QString key = pair->key.toString().toLower();
        const QString value = pair->value.toString();
        bool ok = true;
        if (section == Section::Interface)
            ok = readInterfaceKey(key, value, config);
        else if (section == Section::Peer)
            ok = readPeerKey(key, value, config.peers.last());
        else if (section == Section::None)
            ok = false;
        if (!ok) return std::unexpected(WgConfigFailure { WgConfigFailure::BadLine, number });
    }
    // Whatever the line-by-line reading let through, the shared screening has the last word.
    if (!ConfigCheck::check(text, false))
        return std::unexpected(WgConfigFailure { WgConfigFailure::Hooks, 0 });
    if (!sawInterface || config.privateKey.isEmpty())
        return std::unexpected(WgConfigFailure { WgConfigFailure::NoPrivateKey });
    if (config.addresses.isEmpty()) return std::unexpected(WgConfigFailure { WgConfigFailure::NoAddress });
    if (config.peers.isEmpty()) return std::unexpected(WgConfigFailure { WgConfigFailure::NoPeer });
    for (const WgPeer &peer : config.peers)
        if (peer.publicKey.isEmpty()) return std::unexpected(WgConfigFailure { WgConfigFailure::NoPeer });
    if (const auto failure = amneziaFailure(config.amnezia))
        return std::unexpected(WgConfigFailure { WgConfigFailure::AmneziaParameter, 0, *failure });
    return config;
}
