#include "records/saved.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

// The record's JSON form. Readers are strict about required members and types
// except where older or newer versions may have written something else: the
// options and the language fall back to defaults, and the single binding of
// older versions is migrated into the subscription list.

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the reference of stored instants.
constexpr qint64 referenceOffset = 978307200;

// Thrown by the readers below and caught at the top: any malformed member.
struct Malformed { };

bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

QString text(const QJsonValue &value)
{
    if (!value.isString()) throw Malformed();
    return value.toString();
}

bool flag(const QJsonValue &value)
{
    if (!value.isBool()) throw Malformed();
    return value.toBool();
}

qint64 integer(const QJsonValue &value)
{
    if (!value.isDouble()) throw Malformed();
    // toInteger gives its default for fractions and out-of-range numbers;
    // two different defaults tell those apart from real values.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b) throw Malformed();
    return a;
}

QByteArray bytes(const QJsonValue &value)
{
    auto decoded = QByteArray::fromBase64Encoding(
        text(value).toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text(value).size() % 4 != 0) throw Malformed();
    return std::move(decoded.decoded);
}

QUuid uuid(const QJsonValue &value)
{
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString s = text(value);
    if (!canonical.match(s).hasMatch()) throw Malformed();
    return QUuid::fromString(s);
}

QUrl url(const QJsonValue &value)
{
    const QString s = text(value);
    const QUrl parsed(s, QUrl::StrictMode);
    if (s.isEmpty() || !parsed.isValid() || parsed.isRelative()) throw Malformed();
    // Hold the form that writing produces, so a record reads back equal to itself.
    const QUrl normal(parsed.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!normal.isValid()) throw Malformed();
    return normal;
}

QDateTime instant(const QJsonValue &value)
{
    if (!value.isDouble()) throw Malformed();
    const double seconds = value.toDouble();
    // Beyond a few hundred million years QDateTime cannot represent the instant.
    if (!(seconds > -1e13 && seconds < 1e13)) throw Malformed();
    return QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround((seconds + referenceOffset) * 1000.0)), QTimeZone::utc());
}

QJsonObject object(const QJsonValue &value)
{
    if (!value.isObject()) throw Malformed();
    return value.toObject();
}

QJsonArray array(const QJsonValue &value)
{
    if (!value.isArray()) throw Malformed();
    return value.toArray();
}

template<typename T, typename Read> std::optional<T> optional(const QJsonValue &value, Read read)
{
    if (absent(value)) return std::nullopt;
    return read(value);
}

template<typename T, typename Read> QList<T> list(const QJsonValue &value, Read read)
{
    QList<T> out;
    if (absent(value)) return out;
    const QJsonArray items = array(value);
    out.reserve(items.size());
    for (const QJsonValue &item : items)
        out.append(read(item));
    return out;
}

Direct directProfile(const QJsonValue &value)
{
    const QJsonObject o = object(value);
    return { uuid(o[u"id"]), text(o[u"name"]), text(o[u"config"]) };
}

SubscriptionInfo subscriptionInfo(const QJsonValue &value)
{
    const QJsonObject o = object(value);
    SubscriptionInfo info;
    info.title = text(o[u"title"]);
    info.expires_at = integer(o[u"expires_at"]);
    info.device_limit = optional<qint64>(o[u"device_limit"], integer);
    info.devices_used = optional<qint64>(o[u"devices_used"], integer);
    info.traffic_used = optional<qint64>(o[u"traffic_used"], integer);
    info.traffic_limit = optional<qint64>(o[u"traffic_limit"], integer);
    info.update_interval = optional<qint64>(o[u"update_interval"], integer);
    return info;
}

NodeInfo nodeInfo(const QJsonValue &value)
{
    const QJsonObject o = object(value);
    return { text(o[u"id"]), text(o[u"name"]), optional<QString>(o[u"country"], text),
        optional<QString>(o[u"config"], text) };
}

RemoteProfile remoteProfile(const QJsonValue &value)
{
    const QJsonObject o = object(value);
    const QJsonValue servers = o[u"servers"];
    if (absent(servers)) throw Malformed();
    return { subscriptionInfo(o[u"subscription"]), list<NodeInfo>(servers, nodeInfo) };
}

SubscriptionEntry subscriptionEntry(const QJsonValue &value)
{
    const QJsonObject o = object(value);
    SubscriptionEntry entry;
    entry.id = uuid(o[u"id"]);
    entry.origin = url(o[u"origin"]);
    entry.token = text(o[u"token"]);
    entry.key = bytes(o[u"key"]);
    entry.link = optional<QString>(o[u"link"], text);
    entry.profile = optional<RemoteProfile>(o[u"profile"], remoteProfile);
    entry.refreshedAt = optional<QDateTime>(o[u"refreshedAt"], instant);
    entry.lapsed = flag(o[u"lapsed"]);
    entry.lapseCode = optional<QString>(o[u"lapseCode"], text);
    return entry;
}

TunnelOptions tunnelOptions(const QJsonValue &value)
{
    const QJsonObject o = object(value);
    TunnelOptions options;
    options.autoConnect = flag(o[u"autoConnect"]);
    options.killSwitch = flag(o[u"killSwitch"]);
    options.customDNS = flag(o[u"customDNS"]);
    options.dns = text(o[u"dns"]);
    const auto split = splitModeFromText(text(o[u"split"]));
    if (!split) throw Malformed();
    options.split = *split;
    const QJsonValue routes = o[u"routes"];
    if (absent(routes)) throw Malformed();
    options.routes = list<QString>(routes, text);
    return options;
}

LegacyBinding legacyBinding(const QJsonValue &value)
{
    const QJsonObject o = object(value);
    return { url(o[u"origin"]), text(o[u"token"]), bytes(o[u"key"]) };
}

// Reads a member that must not stop the rest of the record from loading.
template<typename T, typename Read> std::optional<T> tolerant(const QJsonValue &value, Read read)
{
    try {
        return optional<T>(value, read);
    } catch (const Malformed &) {
        return std::nullopt;
    }
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonValue instantValue(const QDateTime &at)
{
    return double(at.toMSecsSinceEpoch()) / 1000.0 - double(referenceOffset);
}

QJsonValue bytesValue(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

void putOptional(QJsonObject &o, QStringView key, const std::optional<qint64> &value)
{
    if (value) o.insert(key, *value);
}

void putOptional(QJsonObject &o, QStringView key, const std::optional<QString> &value)
{
    if (value) o.insert(key, *value);
}

QJsonObject profileObject(const RemoteProfile &profile)
{
    const SubscriptionInfo &s = profile.subscription;
    QJsonObject info { { u"title"_s, s.title }, { u"expires_at"_s, s.expires_at } };
    putOptional(info, u"device_limit", s.device_limit);
    putOptional(info, u"devices_used", s.devices_used);
    putOptional(info, u"traffic_used", s.traffic_used);
    putOptional(info, u"traffic_limit", s.traffic_limit);
    putOptional(info, u"update_interval", s.update_interval);
    QJsonArray servers;
    for (const NodeInfo &node : profile.servers) {
        // Latin-1 keys skip a conversion per member, which counts for thousands of servers.
        QJsonObject n;
        n.insert(QLatin1StringView("id"), node.id);
        n.insert(QLatin1StringView("name"), node.name);
        if (node.country) n.insert(QLatin1StringView("country"), *node.country);
        if (node.config) n.insert(QLatin1StringView("config"), *node.config);
        servers.append(n);
    }
    return { { u"subscription"_s, info }, { u"servers"_s, servers } };
}

QJsonObject entryObject(const SubscriptionEntry &entry)
{
    QJsonObject o { { u"id"_s, uuidText(entry.id) },
        { u"origin"_s, entry.origin.toString(QUrl::FullyEncoded) }, { u"token"_s, entry.token },
        { u"key"_s, bytesValue(entry.key) }, { u"lapsed"_s, entry.lapsed } };
    putOptional(o, u"link", entry.link);
    if (entry.profile) o.insert(u"profile", profileObject(*entry.profile));
    if (entry.refreshedAt) o.insert(u"refreshedAt", instantValue(*entry.refreshedAt));
    putOptional(o, u"lapseCode", entry.lapseCode);
    return o;
}

QJsonObject optionsObject(const TunnelOptions &options)
{
    return { { u"autoConnect"_s, options.autoConnect }, { u"killSwitch"_s, options.killSwitch },
        { u"customDNS"_s, options.customDNS }, { u"dns"_s, options.dns },
        { u"split"_s, splitModeText(options.split) },
        { u"routes"_s, QJsonArray::fromStringList(options.routes) } };
}

} // namespace

std::optional<RemoteProfile> RemoteProfile::decode(const QJsonValue &value)
{
    try {
        return remoteProfile(value);
    } catch (const Malformed &) {
        return std::nullopt;
    }
}

QString splitModeText(SplitMode mode)
{
    switch (mode) {
    case SplitMode::only:
        return QStringLiteral("only");
    case SplitMode::except:
        return QStringLiteral("except");
    case SplitMode::off:
        break;
    }
    return QStringLiteral("off");
}

std::optional<SplitMode> splitModeFromText(QStringView text)
{
    if (text == u"off") return SplitMode::off;
    if (text == u"only") return SplitMode::only;
    if (text == u"except") return SplitMode::except;
    return std::nullopt;
}

QByteArray Saved::encoded() const
{
    QJsonObject root;
    QJsonArray directs;
    for (const Direct &d : direct)
        directs.append(
            QJsonObject { { u"id"_s, uuidText(d.id) }, { u"name"_s, d.name }, { u"config"_s, d.config } });
    root.insert(u"direct", directs);
    QJsonArray entries;
    for (const SubscriptionEntry &entry : subscriptions)
        entries.append(entryObject(entry));
    root.insert(u"subscriptions", entries);
    if (pendingKey) root.insert(u"pendingKey", bytesValue(*pendingKey));
    putOptional(root, u"hwid", hwid);
    putOptional(root, u"selected", selected);
    root.insert(u"options", optionsObject(options));
    putOptional(root, u"language", language);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::expected<Saved, Saved::DecodeError> Saved::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) return std::unexpected(DecodeError::notJSON);
    if (!document.isObject()) return std::unexpected(DecodeError::notObject);
    const QJsonObject root = document.object();

    Saved saved;
    try {
        saved.direct = list<Direct>(root[u"direct"], directProfile);
        saved.pendingKey = optional<QByteArray>(root[u"pendingKey"], bytes);
        saved.hwid = optional<QString>(root[u"hwid"], text);
        saved.selected = optional<QString>(root[u"selected"], text);
        saved.subscriptions = list<SubscriptionEntry>(root[u"subscriptions"], subscriptionEntry);
        saved.options = tolerant<TunnelOptions>(root[u"options"], tunnelOptions).value_or(TunnelOptions());
        saved.language = tolerant<QString>(root[u"language"], text);
        if (saved.subscriptions.isEmpty()) {
            if (const auto binding = optional<LegacyBinding>(root[u"binding"], legacyBinding)) {
                SubscriptionEntry entry;
                entry.id = QUuid::createUuid();
                entry.origin = binding->origin;
                entry.token = binding->token;
                entry.key = binding->key;
                entry.profile = tolerant<RemoteProfile>(root[u"profile"], remoteProfile);
                saved.subscriptions.append(std::move(entry));
            }
        }
    } catch (const Malformed &) {
        return std::unexpected(DecodeError::invalidMember);
    }
    return saved;
}

std::optional<QDateTime> SubscriptionEntry::expiry() const
{
    if (!profile) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(profile->subscription.expires_at, QTimeZone::utc());
}

namespace {

// Whether a whole-second expiry lies strictly after `now`, exact for any 64-bit value.
bool expiresAfter(qint64 expiresAt, const QDateTime &now)
{
    const qint64 ms = now.toMSecsSinceEpoch();
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return expiresAt > seconds;
}

} // namespace

bool SubscriptionEntry::active(const QDateTime &now) const
{
    return !lapsed && profile && expiresAfter(profile->subscription.expires_at, now);
}

std::optional<SubscriptionEntry::Unusable> SubscriptionEntry::unusable(const QDateTime &now) const
{
    if (lapsed) {
        if (lapseCode == u"invalid_token") return Unusable::unknownDevice;
        if (lapseCode == u"access_denied") return Unusable::accessDenied;
        if (lapseCode == u"traffic_exhausted") return Unusable::trafficExhausted;
        return Unusable::expired;
    }
    if (!profile) return std::nullopt;
    if (!expiresAfter(profile->subscription.expires_at, now)) return Unusable::expired;
    return std::nullopt;
}
