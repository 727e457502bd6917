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

void ActionLog::add(uid_t uid, const QString &text)
{
    std::deque<Entry> &own = entries[uid];
    own.push_back({ clock.now(), escaped(text) });
    while (own.size() > capacity)
        own.pop_front();
}

QString ActionLog::textFor(uid_t uid) const
{
    QString out;
    const auto found = entries.find(uid);
    if (found == entries.end()) return out;
    for (const Entry &entry : found->second)
        out += entry.at.toUTC().toString(Qt::ISODateWithMs) + u' ' + entry.text + u'\n';
    return out;
}
