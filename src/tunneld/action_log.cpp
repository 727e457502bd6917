#include "tunneld/action_log.h"

#include "records/clock.h"

ActionLog::ActionLog(const Clock &source)
    : clock(source)
{
}

void ActionLog::add(uid_t uid, const QString &text)
{
    entries.push_back({ uid, clock.now(), text });
    while (entries.size() > capacity)
        entries.pop_front();
}

QString ActionLog::textFor(uid_t uid) const
{
    QString out;
    for (const Entry &entry : entries) {
        if (entry.uid != uid) continue;
        out += entry.at.toUTC().toString(Qt::ISODateWithMs) + u' ' + entry.text + u'\n';
    }
    return out;
}
