#include "tunneld/command.h"

#include <QFileInfo>
#include <QProcess>
#include <qcoro/qcoroprocess.h>

QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments, QByteArray input)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    CommandResult result;
    if (!co_await qCoro(process).start(QIODevice::ReadWrite, std::chrono::seconds(10))) {
        result.errors = process.errorString().toUtf8();
        co_return result;
    }
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    const bool finished = co_await qCoro(process).waitForFinished(std::chrono::seconds(30));
    // A program that ended before the wait began counts as finished.
    if (!finished && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        result.errors = "timed out";
        co_return result;
    }
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return result;
}

QString commandText(const QString &program, const QStringList &arguments)
{
    QStringList parts { QFileInfo(program).fileName() };
    parts += arguments;
    return parts.join(u' ');
}
