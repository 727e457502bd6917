#include "tunnel/routes.h"

#include "tunnel/cidr.h"

#include <QRegularExpression>
#include <arpa/inet.h>

namespace {

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isBlankOrLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return isBlank(c) || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

template<typename Predicate> QStringView trimmed(QStringView text, Predicate strip)
{
    while (!text.isEmpty() && strip(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && strip(text.back()))
        text.chop(1);
    return text;
}

constexpr qsizetype kMaxDomainLength = 253;

bool isIPv6(QStringView text)
{
    // inet_pton reads a C string: a NUL inside would hide what follows it.
    if (text.contains(QChar(0))) return false;
    in6_addr address;
    return inet_pton(AF_INET6, text.toUtf8().constData(), &address) == 1;
}

} // namespace

namespace Tuning {

std::optional<QString> domainName(QStringView text)
{
    const QString name = trimmed(text, isBlank).toString().toLower();
    if (CIDR::parse(name)) return std::nullopt;
    if (name.size() > kMaxDomainLength) return std::nullopt;
    static const QRegularExpression pattern(
        QStringLiteral("\\A(?:([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z][a-z0-9-]{0,61}[a-z0-9])\\z"));
    if (!pattern.match(name).hasMatch()) return std::nullopt;
    return name;
}

std::optional<QString> normalizedRoute(QStringView text)
{
    QString entry = trimmed(text, isBlankOrLineBreak).toString().toLower();
    if (const qsizetype scheme = entry.indexOf(QLatin1StringView("://")); scheme >= 0)
        entry = entry.sliced(scheme + 3);
    if (const auto network = CIDR::parse(entry)) {
        if (network->prefix == 32) return entry.section(u'/', 0, 0);
        return network->description();
    }
    for (qsizetype i = 0; i < entry.size(); ++i) {
        const QChar c = entry[i];
        if (c == u'/' || c == u':' || c == u'?' || c == u'#') {
            entry.truncate(i);
            break;
        }
    }
    return domainName(entry);
}

std::optional<QStringList> dnsServers(QStringView text)
{
    QStringList servers;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        if (end > start) servers.append(text.sliced(start, end - start).toString());
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u',' || c == u' ' || c == u';' || c == u'\n') take(i);
    }
    take(text.size());
    if (servers.isEmpty()) return std::nullopt;
    for (const QString &server : servers)
        if (!CIDR::parseAddress(server) && !isIPv6(server)) return std::nullopt;
    return servers;
}

} // namespace Tuning
