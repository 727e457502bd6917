#include "tunneld/journal.h"

#include "tunneld/command.h"
#include "tunneld/kill_switch.h"
#include "tunneld/tunnel.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <csignal>
#include <fcntl.h>
#include <qcoro/qcorotimer.h>
#include <set>
#include <unistd.h>

namespace {

const char *const kindNames[] = { "command", "engine", "file", "sysctl", "firewall" };

bool writeInPlace(const QString &path, const QByteArray &content)
{
    // In place: resolv.conf is often a link that must stay one.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(content) == content.size() && file.flush();
}

// The engine of that pid, if it still runs: a pid may have been given to another program since.
bool isEngine(qint64 pid, const QString &program, const QStringList &arguments)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid <= 0 || !cmdline.open(QIODevice::ReadOnly)) return false;
    QList<QByteArray> words = cmdline.readAll().split('\0');
    if (!words.isEmpty() && words.last().isEmpty()) words.removeLast();
    if (words.isEmpty()
        || QFileInfo(QFile::decodeName(words.first())).fileName() != QFileInfo(program).fileName())
        return false;
    QStringList rest;
    for (qsizetype i = 1; i < words.size(); ++i)
        rest << QFile::decodeName(words[i]);
    return rest == arguments;
}

} // namespace

Undo Undo::command(const QString &program, const QStringList &arguments)
{
    Undo undo;
    undo.program = program;
    undo.arguments = arguments;
    return undo;
}

Undo Undo::restore(Kind kind, const QString &path, const QByteArray &content, bool existed)
{
    Undo undo;
    undo.kind = kind;
    undo.path = path;
    undo.content = content;
    undo.existed = existed;
    return undo;
}

Undo Undo::of(Kind kind)
{
    Undo undo;
    undo.kind = kind;
    return undo;
}

QJsonObject Undo::toJson() const
{
    QJsonObject object { { QStringLiteral("undo"), QString::fromLatin1(kindNames[kind]) } };
    switch (kind) {
    case Command:
        if (leftoverOnly) object.insert(QStringLiteral("leftoverOnly"), true);
        object.insert(QStringLiteral("program"), program);
        object.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
        break;
    case StopEngine:
        object.insert(QStringLiteral("program"), program);
        object.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
        object.insert(QStringLiteral("pid"), pid);
        object.insert(QStringLiteral("path"), path);
        break;
    case RestoreFile:
        object.insert(QStringLiteral("existed"), existed);
        [[fallthrough]];
    case RestoreSysctl:
        object.insert(QStringLiteral("path"), path);
        object.insert(QStringLiteral("content"), QString::fromLatin1(content.toBase64()));
        break;
    case RemoveFirewall:
        break;
    }
    return object;
}

std::optional<Undo> Undo::fromJson(const QJsonObject &object)
{
    const QString name = object.value(QStringLiteral("undo")).toString();
    Undo undo;
    const auto found = std::find_if(std::begin(kindNames), std::end(kindNames),
        [&](const char *kind) { return name == QLatin1String(kind); });
    if (found == std::end(kindNames)) return std::nullopt;
    undo.kind = Kind(found - std::begin(kindNames));
    undo.program = object.value(QStringLiteral("program")).toString();
    for (const QJsonValue argument : object.value(QStringLiteral("arguments")).toArray())
        undo.arguments << argument.toString();
    undo.path = object.value(QStringLiteral("path")).toString();
    const auto content
        = QByteArray::fromBase64Encoding(object.value(QStringLiteral("content")).toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
    undo.content = content.decoded;
    undo.existed = object.value(QStringLiteral("existed")).toBool(true);
    undo.pid = object.value(QStringLiteral("pid")).toInteger();
    undo.leftoverOnly = object.value(QStringLiteral("leftoverOnly")).toBool();
    const bool complete = undo.kind == RemoveFirewall || (undo.kind == Command && !undo.program.isEmpty())
        || (undo.kind == StopEngine && !undo.program.isEmpty())
        || ((undo.kind == RestoreFile || undo.kind == RestoreSysctl) && !undo.path.isEmpty() && content);
    if (!complete) return std::nullopt;
    return undo;
}

Journal::Journal(QString file)
    : path(std::move(file))
{
}

void Journal::add(Undo &undo)
{
    undo.id = next++;
    entries.push_back(undo);
    QJsonObject line = undo.toJson();
    line.insert(QStringLiteral("id"), qint64(undo.id));
    append(line, undo.kind == Undo::RestoreFile);
}

void Journal::append(const QJsonObject &line, bool durable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    file.flush();
    if (durable) fdatasync(file.handle());
}

void Journal::drop(quint64 id)
{
    // From the newest: changes are undone in the reverse order they were made.
    const auto found
        = std::find_if(entries.rbegin(), entries.rend(), [id](const Undo &undo) { return undo.id == id; });
    if (found == entries.rend()) return;
    entries.erase(std::next(found).base());
    markDone(id);
}

void Journal::dropAll(Undo::Kind kind)
{
    std::vector<quint64> ids;
    for (const Undo &undo : entries)
        if (undo.kind == kind) ids.push_back(undo.id);
    std::erase_if(entries, [kind](const Undo &undo) { return undo.kind == kind; });
    for (const quint64 id : ids)
        markDone(id);
}

void Journal::markDone(quint64 id)
{
    if (entries.empty()) {
        rewrite(); // nothing in force: no file
        return;
    }
    append({ { QStringLiteral("done"), qint64(id) } }, false);
    // Compacted once the file is mostly done lines: each drop stays O(1) on average.
    if (++doneLines > 64 && doneLines > 2 * entries.size()) rewrite();
}

bool Journal::holds(Undo::Kind kind) const
{
    return std::any_of(
        entries.begin(), entries.end(), [kind](const Undo &undo) { return undo.kind == kind; });
}

void Journal::rewrite()
{
    doneLines = 0;
    if (entries.empty()) {
        QFile::remove(path);
        return;
    }
    // A new file put in place: a journal cut short by a crash is worse than an
    // old one. On disk before the rename, and the rename itself on disk after.
    const QString fresh = path + QStringLiteral(".new");
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (const Undo &undo : entries) {
        QJsonObject line = undo.toJson();
        line.insert(QStringLiteral("id"), qint64(undo.id));
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }
    const bool written = file.flush() && fsync(file.handle()) == 0;
    file.close();
    if (!written
        || ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(fresh);
        return;
    }
    const int folder = ::open(
        QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        ::close(folder);
    }
}

Journal::Contents Journal::load()
{
    Contents contents;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        std::vector<std::pair<qint64, Undo>> found; // with their ids in the file (0: none)
        std::set<qint64> done;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed().isEmpty()) continue;
            const QJsonDocument document = QJsonDocument::fromJson(lines[i]);
            const QJsonObject object = document.object();
            if (object.value(QStringLiteral("done")).isDouble()) {
                done.insert(object.value(QStringLiteral("done")).toInteger());
                continue;
            }
            auto undo = document.isObject() ? Undo::fromJson(object) : std::nullopt;
            if (!undo) {
                contents.damaged << QStringLiteral("line %1").arg(i + 1);
                continue;
            }
            found.emplace_back(object.value(QStringLiteral("id")).toInteger(), *undo);
        }
        for (auto &[id, undo] : found) {
            if (id != 0 && done.contains(id)) continue;
            undo.id = next++;
            contents.undos.push_back(undo);
        }
    }
    entries = contents.undos;
    rewrite();
    return contents;
}

namespace {

QCoro::Task<> undoCommand(QString program, QStringList arguments, std::function<void(const QString &)> log)
{
    log(QStringLiteral("[#] ") + commandText(program, arguments));
    const CommandResult result = co_await runCommand(program, arguments);
    if (!result.ok()) log(QStringLiteral("[!] ") + QString::fromUtf8(result.errors).trimmed());
}

QCoro::Task<> stopLeftEngine(Undo undo, std::function<void(const QString &)> log)
{
    if (isEngine(undo.pid, undo.program, undo.arguments)) {
        log(QStringLiteral("[#] stop %1 (pid %2)").arg(QFileInfo(undo.program).fileName()).arg(undo.pid));
        ::kill(pid_t(undo.pid), SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (!isEngine(undo.pid, undo.program, undo.arguments)) break;
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        }
        if (isEngine(undo.pid, undo.program, undo.arguments)) ::kill(pid_t(undo.pid), SIGKILL);
    }
    if (!undo.path.isEmpty()) QFile::remove(undo.path);
}

QCoro::Task<> removeFirewall(TunnelSettings settings, std::function<void(const QString &)> log)
{
    log(QStringLiteral("[#] nft delete table %1").arg(QLatin1String(KillSwitch::tableName)));
    const CommandResult result = co_await KillSwitch::remove(settings);
    if (!result.ok()) log(QStringLiteral("[!] ") + QString::fromUtf8(result.errors).trimmed());
}

void restoreFile(const Undo &undo, const std::function<void(const QString &)> &log)
{
    if (undo.kind == Undo::RestoreFile && !undo.existed) {
        log(QStringLiteral("[#] remove %1").arg(undo.path));
        QFile::remove(undo.path);
        return;
    }
    log(QStringLiteral("[#] restore %1").arg(undo.path));
    if (!writeInPlace(undo.path, undo.content)) log(QStringLiteral("[!] cannot write %1").arg(undo.path));
}

} // namespace

QCoro::Task<> undoLeftover(
    Undo undo, const TunnelSettings &settings, std::function<void(const QString &)> log)
{
    if (undo.kind == Undo::Command) return undoCommand(undo.program, undo.arguments, std::move(log));
    if (undo.kind == Undo::StopEngine) return stopLeftEngine(std::move(undo), std::move(log));
    if (undo.kind == Undo::RemoveFirewall) return removeFirewall(settings, std::move(log));
    restoreFile(undo, log);
    return []() -> QCoro::Task<> { co_return; }();
}
