/*
 * Reads and writes IPv4 networks in dotted form. parse() separates the prefix from the address,
 * checks both and clears the host bits with mask(), so values can be compared field by field. One
 * malformed part rejects the whole text.
 */
#include "tunnel/cidr.h"

#include <QList>

namespace {

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit() would also accept the digits of other scripts.
    return c >= u'0' && c <= u'9';
}

bool allAsciiDigits(QStringView text)
{
    // Empty text passes, so the callers test for it themselves.
    for (QChar c : text)
        if (!isAsciiDigit(c)) return false;
    return true;
}

// The standard integer syntax: an optional sign, then decimal digits only.
// Accepted values lie in 0...32, so anything longer after its leading zeros
// is out of range without being converted.
std::optional<int> parsePrefix(QStringView text)
{
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty() || !allAsciiDigits(text)) return std::nullopt;
    // The last digit is kept, so "000" becomes "0" and "+024" becomes "24".
    while (text.size() > 1 && text.front() == u'0')
        text = text.sliced(1);
    if (text.size() > 2) return std::nullopt;
    const int value = text.toInt();
    // "-0" is accepted as 0; "-1" is refused.
    if (negative && value != 0) return std::nullopt;
    if (value > 32) return std::nullopt;
    return value;
}

} // namespace

std::optional<quint32> CIDR::parseAddress(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4) return std::nullopt;
    quint32 address = 0;
    for (QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3 || !allAsciiDigits(part)) return std::nullopt;
        const int value = part.toInt();
        if (value > 255) return std::nullopt;
        address = (address << 8) | quint32(value);
    }
    return address;
}

std::optional<CIDR> CIDR::parse(QStringView text)
{
    const QList<QStringView> parts = text.split(u'/');
    if (parts.size() > 2) return std::nullopt;
    const auto address = parseAddress(parts[0]);
    if (!address) return std::nullopt;
    int prefix = 32;
    // No slash leaves the prefix at 32, but a slash with nothing after it is refused by
    // parsePrefix().
    if (parts.size() == 2) {
        const auto parsed = parsePrefix(parts[1]);
        if (!parsed) return std::nullopt;
        prefix = *parsed;
    }
    return CIDR { *address & mask(prefix), prefix };
}

quint32 CIDR::mask(int prefix)
{
    // Zero is handled apart because shifting a 32-bit value by 32 is undefined. A prefix of 24
    // gives 0xFFFFFF00.
    return prefix <= 0 ? 0u : 0xFFFFFFFFu << (32 - prefix);
}

QString CIDR::description() const
{
    return QStringLiteral("%1.%2.%3.%4/%5")
        .arg(base >> 24)
        .arg((base >> 16) & 0xFF)
        .arg((base >> 8) & 0xFF)
        .arg(base & 0xFF)
        .arg(prefix);
}
