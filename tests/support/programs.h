#pragma once

// Running the system's tools from a test: ip, wg, wireguard-go and the like.
#include <QProcess>
#include <QStandardPaths>

struct Outcome {
    int exitCode = -1;
    QByteArray output;
};

// Runs the program to its end with `input` on its standard input; a program
// that does not start or does not end within 30 seconds gives exit code -1.
inline Outcome run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput() };
}

inline bool have(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty()
        || !QStandardPaths::findExecutable(program, { "/usr/sbin", "/sbin" }).isEmpty();
}
