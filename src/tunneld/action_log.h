#pragma once

#include <QDateTime>
#include <QString>
#include <deque>
#include <sys/types.h>

class Clock;

// The service's record of what it did, kept in memory for the diagnostics
// message. Entries are tagged with the uid whose tunnel they concern, so a
// caller reads only its own. Nothing written here may hold a key or token:
// keys only ever travel over the engine's control socket or a pipe.
class ActionLog {
public:
    static constexpr size_t capacity = 500;

    explicit ActionLog(const Clock &clock);
    void add(uid_t uid, const QString &text);
    QString textFor(uid_t uid) const;

private:
    struct Entry {
        uid_t uid;
        QDateTime at;
        QString text;
    };
    const Clock &clock;
    std::deque<Entry> entries;
};
