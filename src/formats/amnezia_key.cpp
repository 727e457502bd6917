#include "formats/amnezia_key.h"

#include "formats/config_lines.h"
#include "formats/config_text.h"
#include "formats/key_match.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <climits>
#include <zlib.h>

namespace {

using L = QLatin1StringView;

using Kind = ProfileFailure::Kind;

std::unexpected<ProfileFailure> refused(Kind kind)
{
    return std::unexpected(ProfileFailure { .kind = kind });
}

// White space and line breaks around an offered text: Unicode Z categories,
// tabs, U+000A..U+000D and U+0085.
bool isOuterSpace(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85 || u == u' ') return true;
    if (u < 0xA0) return false;
    const auto category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

QString trimmedOffer(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isOuterSpace(text[begin]))
        ++begin;
    while (end > begin && isOuterSpace(text[end - 1]))
        --end;
    return begin == 0 && end == text.size() ? text : text.sliced(begin, end - begin);
}

// Length of the UTF-8 form, without building it (a lone surrogate becomes U+FFFD).
qsizetype utf8Size(QStringView text)
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            size += 1;
        else if (u < 0x800)
            size += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            size += 4;
            ++i;
        } else
            size += 3;
    }
    return size;
}

std::expected<QJsonDocument, ProfileFailure> parsedJSON(const QByteArray &json)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(ProfileFailure { .kind = Kind::notJSON, .json = error.error });
    return document;
}

// The JSON text a key carries.
std::expected<QByteArray, ProfileFailure> payloadJSON(QStringView key)
{
    // base64url, padding optional, white space anywhere; the standard
    // alphabet is accepted as well.
    QByteArray base64;
    base64.reserve(key.size() + 3);
    for (QChar c : key) {
        const char16_t u = c.unicode();
        if (u == u'=' || c.isSpace()) continue;
        if (u >= 0x80) return refused(Kind::malformedKey);
        base64.append(u == u'-' ? '+' : u == u'_' ? '/' : char(u));
    }
    while (base64.size() % 4 != 0)
        base64.append('=');
    auto decoded = QByteArray::fromBase64Encoding(
        base64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return refused(Kind::malformedKey);
    const QByteArray payload = std::move(decoded.decoded);

    if (payload.size() <= 4 || payload.front() == '{') return payload;

    const auto *bytes = reinterpret_cast<const uchar *>(payload.constData());
    const quint32 declared
        = quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
    if (declared == 0 || declared > AmneziaKey::maxSize) return refused(Kind::unknownKeyFormat);
    if (payload.size() > AmneziaKey::maxSize) return refused(Kind::damagedKey);

    QByteArray json(qsizetype(declared), Qt::Uninitialized);
    uLongf inflated = declared;
    const int status
        = uncompress(reinterpret_cast<Bytef *>(json.data()), &inflated, bytes + 4, uLong(payload.size() - 4));
    if (status != Z_OK || inflated != declared) return refused(Kind::damagedKey);
    return json;
}

// Four dot-separated decimal numbers from 0 to 255, each with an optional "+".
bool isDottedQuad(const QString &text)
{
    int parts = 0;
    for (QStringView part : QStringView(text).tokenize(u'.')) {
        if (++parts > 4) return false;
        if (part.startsWith(u'+')) part = part.sliced(1);
        if (part.isEmpty()) return false;
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9') return false;
            value = value * 10 + (c.unicode() - u'0');
            if (value > 255) return false;
        }
    }
    return parts == 4;
}

QString dnsServer(const QJsonObject &top, L member, QString fallback)
{
    const QJsonValue value = top.value(member);
    return value.isString() && isDottedQuad(value.toString()) ? value.toString() : fallback;
}

// The MTU a client record asks for, when it is a usable one (1280 to 65535).
std::optional<quint16> recordMTU(const QJsonObject &record)
{
    const QJsonValue value = record.value(L("mtu"));
    QString text;
    if (value.isString())
        text = value.toString();
    else if (const qint64 number = value.toInteger(LLONG_MIN); value.isDouble() && number != LLONG_MIN)
        text = QString::number(number);
    QStringView digits(text);
    if (digits.startsWith(u'+')) digits = digits.sliced(1);
    if (digits.isEmpty()) return std::nullopt;
    quint32 mtu = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        mtu = mtu * 10 + (c.unicode() - u'0');
        if (mtu > 65535) return std::nullopt;
    }
    if (mtu < 1280) return std::nullopt;
    return quint16(mtu);
}

// The configuration text of a client record: DNS placeholders filled in,
// lines with an empty or unresolved ("$…") value dropped, and the record's MTU
// added when the text sets none.
QString emittedConfig(QString config, const QJsonObject &record, const QJsonObject &top)
{
    config.replace(L("$PRIMARY_DNS"), dnsServer(top, L("dns1"), QStringLiteral("1.1.1.1")));
    config.replace(L("$SECONDARY_DNS"), dnsServer(top, L("dns2"), QStringLiteral("1.0.0.1")));

    static constexpr std::array mtuKey { L("mtu") };
    QList<QStringView> lines;
    bool dropped = false;
    bool hasMTU = false;
    for (QStringView line : ConfigLines::splitLines(config)) {
        const QStringView content = ConfigLines::content(line);
        const qsizetype at = ConfigLines::separatorIndex(content);
        if (at >= 0) {
            // "Key =" with nothing after it counts as an empty value too.
            const QStringView value = ConfigLines::trimmed(content.sliced(at + 1));
            if (value.isEmpty() || value.startsWith(u'$')) {
                dropped = true;
                continue;
            }
            if (lowerMatch(ConfigLines::trimmed(content.first(at)), mtuKey) == 0) hasMTU = true;
        }
        lines.append(line);
    }

    const auto mtu = recordMTU(record);
    const auto header
        = !mtu || hasMTU ? lines.cend() : std::find_if(lines.cbegin(), lines.cend(), [](QStringView line) {
              return ConfigLines::equalsLower(ConfigLines::trimmed(line), L("[interface]"));
          });
    const QString mtuLine
        = header == lines.cend() ? QString() : QStringLiteral("MTU = ") + QString::number(*mtu);
    // With no line dropped and every break a line feed, joining would give
    // the text back: it is kept, and the MTU line let in after its header.
    if (!dropped && config.count(u'\n') == lines.size() - 1) {
        if (header != lines.cend())
            config.insert(header->data() + header->size() - config.constData(), u'\n' + mtuLine);
        return config;
    }
    if (header != lines.cend()) lines.insert(header - lines.cbegin() + 1, mtuLine);
    return ConfigLines::joinLines(lines);
}

std::optional<QString> stringMember(const QJsonObject &object, L member)
{
    const QJsonValue value = object.value(member);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QList<QJsonObject> containerList(const QJsonObject &top)
{
    const QJsonValue value = top.value(L("containers"));
    if (!value.isArray()) return {};
    QList<QJsonObject> containers;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isObject()) return {};
        containers.append(item.toObject());
    }
    return containers;
}

// The protocol settings of a supported container; nullopt for other
// containers and for settings that are not an object.
std::optional<QJsonObject> protocolSettings(const QJsonObject &container)
{
    const auto kind = stringMember(container, L("container"));
    if (!kind) return std::nullopt;
    QJsonValue settings;
    if (kind->startsWith(L("amnezia-awg")))
        settings = container.contains(L("awg")) ? container.value(L("awg")) : container.value(L("awg2"));
    else if (*kind == L("amnezia-wireguard"))
        settings = container.value(L("wireguard"));
    if (!settings.isObject()) return std::nullopt;
    return settings.toObject();
}

// The client configuration record of protocol settings; nullopt without one.
std::expected<std::optional<QJsonObject>, ProfileFailure> clientRecord(const QJsonObject &settings)
{
    const QJsonValue last = settings.value(L("last_config"));
    if (last.isObject()) return last.toObject();
    if (last.isString() && !last.toString().isEmpty()) {
        const QString text = last.toString();
        const auto document = parsedJSON(text.toUtf8());
        if (document) {
            if (document->isObject()) return document->object();
        } else if (trimmedOffer(text).startsWith(L("[interface]"), Qt::CaseInsensitive)) {
            // Some server dashboards store the configuration text itself here.
            return QJsonObject { { QStringLiteral("config"), text } };
        } else {
            return std::unexpected(document.error());
        }
    }
    return std::nullopt;
}

std::expected<QList<Direct>, ProfileFailure> keyProfiles(QStringView key, const QString &fallbackName)
{
    const auto json = payloadJSON(key);
    if (!json) return std::unexpected(json.error());
    const auto document = parsedJSON(*json);
    if (!document) return std::unexpected(document.error());
    if (!document->isObject()) return refused(Kind::notClientKey);
    const QJsonObject top = document->object();

    QList<QJsonObject> containers = containerList(top);
    if (containers.isEmpty()) {
        if (top.contains(L("api_config")) || top.contains(L("auth_data"))
            || top.contains(L("config_version")))
            return refused(Kind::subscriptionKey);
        return refused(Kind::notClientKey);
    }

    QString displayName = fallbackName;
    for (L member : { L("description"), L("hostName") }) {
        if (const auto name = stringMember(top, member); name && !name->isEmpty()) {
            displayName = *name;
            break;
        }
    }

    const auto preferred = stringMember(top, L("defaultContainer"));
    std::stable_partition(containers.begin(), containers.end(),
        [&](const QJsonObject &container) { return stringMember(container, L("container")) == preferred; });

    QList<Direct> profiles;
    bool withoutClientConfig = false;
    for (const QJsonObject &container : containers) {
        const auto settings = protocolSettings(container);
        if (!settings) continue;
        const auto record = clientRecord(*settings);
        if (!record) return std::unexpected(record.error());
        const QJsonValue value = *record ? (*record)->value(L("config")) : QJsonValue();
        // Made once: each toString() converts the whole text again.
        QString config = value.toString();
        if (config.isEmpty()) {
            withoutClientConfig = true;
            continue;
        }
        QString name = displayName;
        if (!profiles.isEmpty()) {
            QString kind = stringMember(container, L("container")).value_or(QString());
            name += QStringLiteral(" · ") + kind.remove(L("amnezia-"));
        }
        auto profile = ConfigText::validated(name, emittedConfig(std::move(config), **record, top));
        if (!profile) return std::unexpected(profile.error());
        profiles.append(std::move(*profile));
    }
    if (!profiles.isEmpty()) return profiles;
    if (withoutClientConfig) return refused(Kind::fullAccessKey);
    return refused(Kind::noTunnelProfile);
}

} // namespace

std::expected<QList<Direct>, ProfileFailure> AmneziaKey::profiles(
    const QString &text, const QString &fallbackName)
{
    const QString offer = trimmedOffer(text);
    if (utf8Size(offer) > AmneziaKey::maxSize) return refused(Kind::tooLarge);
    if (AmneziaKey::isKey(offer)) return keyProfiles(QStringView(offer).sliced(6), fallbackName);
    auto profile = ConfigText::validated(fallbackName, offer);
    if (!profile) return std::unexpected(profile.error());
    return QList<Direct> { std::move(*profile) };
}
