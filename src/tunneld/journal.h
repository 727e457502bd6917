#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

struct TunnelSettings;

// One change the service made to the system, told by what undoes it.
struct Undo {
    enum Kind { Command, StopEngine, RestoreFile, RestoreSysctl, RemoveFirewall } kind = Command;
    QString program {}; // Command: the tool; StopEngine: the engine
    QStringList arguments {}; // Command: its arguments; StopEngine: the engine's
    QString path {}; // RestoreFile, RestoreSysctl: the file
    QByteArray content {}; // the file's former content
    bool existed = true; // RestoreFile: whether there was a file at all
    qint64 pid = 0; // StopEngine: the engine's process
    bool leftoverOnly = false; // needed only when the process that made the change is gone
    quint64 id = 0; // its line in the journal

    // Made outside the coroutines: g++ 12 mishandles aggregates built inside them.
    static Undo command(const QString &program, const QStringList &arguments);
    static Undo restore(Kind kind, const QString &path, const QByteArray &content, bool existed);
    static Undo of(Kind kind);

    QJsonObject toJson() const;
    static std::optional<Undo> fromJson(const QJsonObject &object);
};

// The changes in force, one JSON line each in the state folder, written before
// the change is made: a service that died (or was killed) reads it at its next
// start and undoes what is left. A change undone gets a "done" line naming its
// id, so each drop costs one short append; the file is compacted when it is
// mostly such lines, when it empties, and at load.
class Journal {
public:
    explicit Journal(QString path);

    // Appends the line and gives the undo its id. A file's former content is
    // forced to disk: unlike the network's state it outlives a power loss.
    void add(Undo &undo);
    void drop(quint64 id);
    void dropAll(Undo::Kind kind);
    bool holds(Undo::Kind kind) const;

    struct Contents {
        std::vector<Undo> undos; // oldest first
        QStringList damaged; // lines that could not be read
    };
    // What an earlier instance left, read once at start; the journal then
    // holds exactly those undos that could be read.
    Contents load();

private:
    void append(const QJsonObject &line, bool durable);
    void markDone(quint64 id);
    void rewrite();

    QString path;
    std::vector<Undo> entries; // in the order they were added: drops are mostly of the newest
    quint64 next = 1;
    size_t doneLines = 0; // in the file since it was last written whole
};

// Undoes one change without the process that made it: for what a service that
// died left behind. A failure is logged, never thrown.
QCoro::Task<> undoLeftover(
    Undo undo, const TunnelSettings &settings, std::function<void(const QString &)> log);
