#pragma once

#include <QDateTime>
#include <QString>
#include <deque>
#include <map>
#include <sys/types.h>

class Clock;

// The service's record of what it did, kept in memory for the diagnostics
// message. Each uid has its own bounded log, so one user's requests never push
// another's entries out, and a caller reads only its own. Nothing written here
// may hold a key or token: keys only ever travel over the engine's control
// socket or a pipe.
class ActionLog {
public:
    static constexpr size_t capacity = 500; // entries per uid
    // Longer texts are cut, marked with "…": one entry never holds a whole request.
    static constexpr qsizetype maxEntryLength = 1024; // UTF-16 units, escapes included
    // What one uid's log may hold in all (its text as textFor gives it, in UTF-16
    // units); the oldest entries go first. 500 entries of the longest kind would not fit.
    static constexpr qsizetype maxLength = 128 * 1024;

    explicit ActionLog(const Clock &clock);
    // One entry is one line: line breaks and other control characters in the
    // text (an identifier, a tool's message) are written escaped.
    void add(uid_t uid, const QString &text);
    QString textFor(uid_t uid) const;

    static QString escaped(const QString &text);

private:
    struct Entry {
        QDateTime at;
        QString text;
    };
    struct Own {
        std::deque<Entry> entries;
        qsizetype length = 0; // of textFor's text
    };
    const Clock &clock;
    std::map<uid_t, Own> logs;
};
