#include "tunneld/action_log.h"

#include "records/clock.h"

ActionLog::ActionLog(const Clock &source)
    : clock(source)
{
}

QString ActionLog::escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

namespace {

// The time stamp, its space and the line feed.
constexpr qsizetype frame = 26;

} // namespace

void ActionLog::add(uid_t uid, const QString &text)
{
    // Cut before escaping as well: escaping a megabyte only to drop it would stall the service.
    QString entry = escaped(text.left(maxEntryLength));
    if (entry.size() > maxEntryLength || text.size() > maxEntryLength) {
        entry.truncate(maxEntryLength - 1);
        if (!entry.isEmpty() && entry.back().isHighSurrogate()) entry.chop(1);
        entry += u'…';
    }
    Own &own = logs[uid];
    own.length += entry.size() + frame;
    own.entries.push_back({ clock.now(), std::move(entry) });
    while (own.entries.size() > capacity || own.length > maxLength) {
        own.length -= own.entries.front().text.size() + frame;
        own.entries.pop_front();
    }
}

QString ActionLog::textFor(uid_t uid) const
{
    QString out;
    const auto found = logs.find(uid);
    if (found == logs.end()) return out;
    out.reserve(found->second.length);
    for (const Entry &entry : found->second.entries)
        out += entry.at.toUTC().toString(Qt::ISODateWithMs) + u' ' + entry.text + u'\n';
    return out;
}
