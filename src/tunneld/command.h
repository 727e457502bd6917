#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Runs an outside program with an argument vector (never a shell) and waits
// for it without blocking the event loop.
struct CommandResult {
    int exitCode = -1; // -1: could not start, or crashed
    QByteArray output;
    QByteArray errors;
    bool ok() const { return exitCode == 0; }
};

// Input, when given, is written to the program's standard input: the way
// secrets reach a program without appearing in its arguments.
QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments, QByteArray input);
// No input. Not a coroutine with a defaulted argument: g++ 12 destroys those twice.
inline QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments)
{
    return runCommand(std::move(program), std::move(arguments), QByteArray());
}

// "ip -4 route add ..." as the log shows it.
QString commandText(const QString &program, const QStringList &arguments);
