/*
 * Turns the tunnel service's status reply into a liveness verdict. replyText() decodes the bytes,
 * parse() sorts the text into one of the kinds of Reading, and verdict() weighs that against the
 * times and the earlier verdict in Moment. These functions keep no state of their own, so the
 * caller has to carry the confirmation and the last verdict from one reply to the next.
 * engineText() words the engine name from a report for display.
 */
#include "vpn/connection_rule.h"

#include "text/localized.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>

namespace ConnectionRule {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Non-empty lines; a CR LF pair leaves only an empty piece, which is dropped.
QStringList lines(const QString &text)
{
    QStringList found;
    qsizetype start = 0;
    // Runs one step past the end, so a last line without a break is collected too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) continue;
        if (i > start) found << text.mid(start, i - start);
        start = i + 1;
    }
    return found;
}

// A decimal integer: an optional plus sign and ASCII digits, within 64 bits.
bool isPositiveInteger(QStringView piece)
{
    QStringView digits = piece.startsWith(u'+') ? piece.mid(1) : piece;
    if (digits.isEmpty()) return false;
    // Checked by hand because toLongLong() would accept a further sign, as in "+-5".
    for (QChar c : digits)
        if (c < u'0' || c > u'9') return false;
    bool ok = false;
    // Fails on overflow: 9223372036854775808 is one too many for 64 bits and counts as no number.
    const qint64 value = digits.toLongLong(&ok);
    return ok && value > 0;
}

// The hyphen only separates pieces, so "-5" holds the positive piece "5";
// a lone "-" means no value.
bool holdsPositiveNumber(const QStringList &all, QLatin1String key)
{
    for (const QString &line : all) {
        if (!line.startsWith(key)) continue;
        const QStringView rest = QStringView(line).mid(key.size());
        if (rest == u"-") continue;
        // "0-25" splits into "0" and "25", and the second makes the line count.
        for (const auto piece : rest.split(u'-', Qt::SkipEmptyParts))
            if (isPositiveInteger(piece)) return true;
    }
    return false;
}

// The largest plain positive number under the key (one line per peer).
std::optional<qint64> newestNumber(const QStringList &all, QLatin1String key)
{
    std::optional<qint64> newest;
    for (const QString &line : all) {
        if (!line.startsWith(key)) continue;
        const QStringView rest = QStringView(line).mid(key.size());
        // A hyphenated value is passed over here though holdsPositiveNumber() accepts it, so a
        // report can have a handshake without its time.
        if (!isPositiveInteger(rest)) continue;
        const qint64 value = (rest.startsWith(u'+') ? rest.mid(1) : rest).toLongLong();
        if (!newest || value > *newest) newest = value;
    }
    return newest;
}

} // namespace

std::optional<QString> replyText(const std::optional<QByteArray> &data)
{
    if (!data) return std::nullopt;
    // Stateless: a character cut off at the end is an error, not held back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() has to be asked after it.
    QString text = decoder(*data);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

Reading parse(const std::optional<QString> &text)
{
    if (!text) return Silent {};
    const QStringList all = lines(*text);
    const bool answered = all.contains(QStringLiteral("answered=1"));
    // An empty reply is still a reply, hence Foreign and not Silent; the check also guards the
    // first() calls below.
    if (all.isEmpty()) return Foreign {};
    if (all.first() == QLatin1String("engine=down")) return Down { answered };
    if (all.first() == QLatin1String("engine=up")) {
        const QLatin1String handshakeKey("last_handshake_time_sec=");
        const QLatin1String engineKey("engine_name=");
        const auto named = std::find_if(
            all.begin(), all.end(), [&](const QString &line) { return line.startsWith(engineKey); });
        // A handshake time of 0 counts as none, but an "answered=1" line anywhere in the reply is
        // enough by itself.
        return Report { holdsPositiveNumber(all, QLatin1String("persistent_keepalive_interval=")),
            answered || holdsPositiveNumber(all, handshakeKey), newestNumber(all, handshakeKey),
            named == all.end() ? QString() : named->mid(engineKey.size()) };
    }
    return Foreign {};
}

Verdict verdict(const Reading &reading, const Moment &moment)
{
    if (const auto *report = std::get_if<Report>(&reading)) {
        // At a time of 1000, a handshake at 820 is still fresh and one at 819 is stale; without a
        // time it is never stale.
        const bool stale = report->handshakeAt && moment.now - *report->handshakeAt > handshakeLimit.count();
        // Without keepalive an idle WireGuard tunnel renews no handshake, so its silence is not
        // held against it.
        if (!report->keepalive || (report->handshake && !stale)) return { ConnectionState::connected };
        // The grace covers only a server that has not answered yet; a confirmed one whose
        // handshake went stale is judged at once. An unknown uptime is 0 and so falls within the
        // grace.
        if (!moment.confirmed && moment.up < silenceGrace) return { ConnectionState::connecting };
        if (moment.onDemand) return { ConnectionState::unanswered };
        return { ConnectionState::stopped, true };
    }
    // Once the server has answered, only a status report judges it again.
    if (moment.confirmed && moment.last) return { *moment.last };
    // Only a reading without a status report gets here, with no earlier answer or no verdict to
    // keep.
    if (const auto *down = std::get_if<Down>(&reading))
        return { down->answered ? ConnectionState::connected : ConnectionState::connecting };
    if (std::holds_alternative<Foreign>(reading)) return { ConnectionState::connected };
    return { ConnectionState::connecting };
}

QString engineText(const QString &engine, const InterfaceLanguage &language)
{
    const QString layer = QStringLiteral("pelno-awg+");
    // Strips one layer and names the rest by the same rules: "pelno-awg+kernel" words the layer
    // first, then "kernel". Each call gets a shorter text, so the recursion ends.
    if (engine.startsWith(layer))
        return localizedIn(
            language, "AmneziaWG через слой Pelno, %@", engineText(engine.mid(layer.size()), language));
    if (engine == u"kernel") return localizedIn(language, "WireGuard в ядре Linux");
    if (engine == u"wireguard-go") return QStringLiteral("WireGuard (wireguard-go)");
    if (engine == u"amneziawg-kernel") return localizedIn(language, "AmneziaWG в ядре Linux");
    if (engine == u"amneziawg-go") return QStringLiteral("AmneziaWG (amneziawg-go)");
    // An unknown name is shown as the service gave it, and an empty one stays empty.
    return engine;
}

} // namespace ConnectionRule
