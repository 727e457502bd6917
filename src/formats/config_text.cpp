#include "formats/config_text.h"

#include "formats/config_check.h"
#include "formats/config_lines.h"
#include "formats/key_match.h"
#include "records/saved.h"

#include <QByteArray>
#include <algorithm>
#include <array>

namespace {

using L = QLatin1StringView;

// Parameters only newer AmneziaWG versions know, then the 2.0 headers and
// paddings, the 1.5 signature packets and the 1.0 junk settings.
constexpr std::array labelKeys {
    L("headerprotectionkey"),
    L("contentpaddingaddition"),
    L("rekeyaftertime"),
    L("rekeytimeout"),
    L("rejectaftertime"),
    L("keepalivetimeout"),
    L("maxhandshakeattempts"),
    L("randomtrailers"),
    L("disablecookies"),
    L("h1"),
    L("h2"),
    L("h3"),
    L("h4"),
    L("s3"),
    L("s4"),
    L("i1"),
    L("i2"),
    L("i3"),
    L("i4"),
    L("i5"),
    L("jc"),
    L("jmin"),
    L("jmax"),
    L("s1"),
    L("s2"),
};
constexpr int newerEnd = 9, headersEnd = 13, paddingsEnd = 15, signaturesEnd = 20;

// The first letters of the names above, one bit each: most lines of a
// configuration (PublicKey, Endpoint, AllowedIPs…) are passed over on theirs.
constexpr quint32 labelInitials = [] {
    quint32 bits = 0;
    for (const L name : labelKeys)
        bits |= 1u << (name[0].toLatin1() - 'a');
    return bits;
}();

// Whether a content line may set one of them, by its first character: a key
// begins the line unless the line begins with "=".
bool mayBeLabelLine(QStringView content)
{
    if (content.isEmpty()) return false;
    char16_t first = content.front().unicode();
    if (first == u'=') return true;
    if (first >= 0x80) return true; // lower-cased as Unicode says, later
    if (first >= u'A' && first <= u'Z') first += u'a' - u'A';
    return first >= u'a' && first <= u'z' && (labelInitials >> (first - u'a') & 1);
}

bool switchedOff(QStringView value)
{
    return ConfigLines::equalsLower(value, L("off")) || ConfigLines::equalsLower(value, L("(off)"))
        || value == u"0" || ConfigLines::equalsLower(value, L("false"));
}

// A decimal integer with an optional sign that fits 64 bits, other than zero.
bool nonZeroInteger(QStringView value)
{
    QStringView digits = value;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits = digits.sliced(1);
    if (digits.isEmpty()) return false;
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    return ok && number != 0;
}

} // namespace

QString ConfigText::protocolLabel(const std::optional<QString> &config)
{
    if (!config) return QStringLiteral("AmneziaWG");

    std::array<QStringView, labelKeys.size()> values {};
    std::array<bool, labelKeys.size()> present {};
    ConfigLines::Reader reader(*config);
    while (const auto line = reader.next()) {
        if (!mayBeLabelLine(line->content)) continue;
        const auto pair = ConfigLines::keyValue(line->content);
        if (!pair || pair->value.isEmpty()) continue;
        const int match = lowerMatch(pair->key, labelKeys);
        if (match < 0) continue;
        values[match] = pair->value;
        present[match] = true;
    }

    for (int i = 0; i < newerEnd; ++i)
        if (present[i] && !switchedOff(values[i])) return QStringLiteral("AmneziaWG 3+");
    for (int i = newerEnd; i < headersEnd; ++i)
        if (present[i] && values[i].contains(u'-')) return QStringLiteral("AmneziaWG 2.0");
    for (int i = headersEnd; i < paddingsEnd; ++i)
        if (present[i] && nonZeroInteger(values[i])) return QStringLiteral("AmneziaWG 2.0");
    for (int i = paddingsEnd; i < signaturesEnd; ++i)
        if (present[i]) return QStringLiteral("AmneziaWG 1.5");
    // The 1.0 settings, with the headers h1 to h4 counted too.
    for (int i = newerEnd; i < headersEnd; ++i)
        if (present[i]) return QStringLiteral("AmneziaWG 1.0");
    for (int i = signaturesEnd; i < int(labelKeys.size()); ++i)
        if (present[i]) return QStringLiteral("AmneziaWG 1.0");
    return QStringLiteral("WireGuard");
}

namespace {

enum Field { privateKey, publicKey, address, endpoint, allowedIPs, fieldCount };

// Qualified keys are the lower-cased header followed by the lower-cased key.
constexpr std::array<L, fieldCount> qualifiedKeys { L("[interface]privatekey"), L("[peer]publickey"),
    L("[interface]address"), L("[peer]endpoint"), L("[peer]allowedips") };

// Strict standard Base64 with padding, exactly 32 bytes, not all zero.
bool usableKey(QStringView value)
{
    if (value.size() % 4 != 0) return false;
    if (!std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; })) return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        value.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32) return false;
    return std::any_of(decoded.decoded.cbegin(), decoded.decoded.cend(), [](char b) { return b != 0; });
}

// For the section in effect, the key each field needs to complete its
// qualified key; empty where the section cannot be that field's.
std::array<L, fieldCount> keysUnder(QStringView header)
{
    // The two sections every configuration repeats, without lower-casing them.
    static constexpr std::array<L, fieldCount> interfaceKeys { L("privatekey"), L(), L("address"), L(), L() };
    static constexpr std::array<L, fieldCount> peerKeys { L(), L("publickey"), L(), L("endpoint"),
        L("allowedips") };
    if (ConfigLines::equalsLower(header, L("[peer]"))) return peerKeys;
    if (ConfigLines::equalsLower(header, L("[interface]"))) return interfaceKeys;
    std::array<L, fieldCount> keys {};
    const QString section = ConfigLines::sectionName(header);
    for (int i = 0; i < fieldCount; ++i)
        if (qualifiedKeys[i].startsWith(section) && qualifiedKeys[i].size() > section.size())
            keys[i] = qualifiedKeys[i].sliced(section.size());
    return keys;
}

} // namespace

std::expected<Direct, ProfileFailure> ConfigText::validated(const QString &name, const QString &config)
{
    // One walk screens for control characters and commands and reads the
    // fields: either refusal comes before any field is judged, and a control
    // character anywhere before a command. Only the last value of each of the
    // five fields matters: read just those. The AmneziaWG parameters are
    // gathered in the same walk and judged last.
    const auto screening = [](ConfigCheck::Failure failure) {
        return std::unexpected(
            ProfileFailure { .kind = ProfileFailure::Kind::screening, .screening = failure });
    };
    std::array<std::optional<QStringView>, fieldCount> fields;
    auto keys = keysUnder({});
    ConfigCheck::AmneziaLines amnezia;
    ConfigLines::Reader reader(config);
    while (const auto line = reader.next()) {
        if (reader.sawControlCharacter()) return screening(ConfigCheck::Failure::controlCharacter);
        amnezia.take(*line);
        if (line->content.isEmpty()) continue;
        if (ConfigCheck::firstWord(line->content) == ConfigCheck::Word::command) {
            if (ConfigLines::controlCharacterIndex(reader.remaining()) >= 0)
                return screening(ConfigCheck::Failure::controlCharacter);
            return screening(ConfigCheck::Failure::commands);
        }
        if (line->header) {
            keys = keysUnder(line->content);
            continue;
        }
        const auto pair = ConfigLines::keyValue(line->content);
        if (!pair) continue;
        if (const int match = lowerMatch(pair->key, keys); match >= 0 && !keys[match].isEmpty())
            fields[match] = pair->value;
    }

    for (Field key : { privateKey, publicKey }) {
        if (!fields[key] || !usableKey(*fields[key]))
            return std::unexpected(ProfileFailure { .kind = ProfileFailure::Kind::keys });
    }
    for (Field key : { address, endpoint, allowedIPs }) {
        if (!fields[key] || fields[key]->isEmpty())
            return std::unexpected(ProfileFailure {
                .kind = ProfileFailure::Kind::missingField, .field = QString(qualifiedKeys[key]) });
    }
    if (const auto params = amnezia.params(); !params)
        return std::unexpected(
            ProfileFailure { .kind = ProfileFailure::Kind::amneziaParameter, .parameter = params.error() });
    return Direct { QUuid::createUuid(), name, config };
}
