#pragma once

#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// pelnoctl as a user runs it: the built program in a home of its own, with
// the file keychain and a tunnel service socket the test chooses.

struct Ran {
    int status = -1;
    QString out;
    QString err;
};

class PelnoctlHome : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        socket = home.filePath(QStringLiteral("absent/tunneld.sock"));
    }

    // The file store's folder and the runtime folder pelnoctl runs with.
    QString dataFolder() const { return home.filePath(QStringLiteral("data/pelno")); }
    QString runtimeFolder() const { return home.filePath(QStringLiteral("run")); }

    // Starts pelnoctl without waiting for it; `input` is its standard input.
    void start(QProcess &process, const QStringList &args, const QByteArray &input = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("PELNO_TUNNELD_SOCKET"), socket);
        if (secretService) {
            // The private keyring's bus, and a runtime folder of the test's own for the store's lock.
            QDir().mkpath(runtimeFolder());
            environment.insert(QStringLiteral("PELNO_KEYCHAIN"), QStringLiteral("secret-service"));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        } else {
            environment.insert(QStringLiteral("PELNO_KEYCHAIN"), QStringLiteral("file"));
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        }
        process.setProcessEnvironment(environment);
        if (launcher.isEmpty())
            process.start(QStringLiteral(PELNOCTL_PATH), args);
        else
            process.start(launcher.first(), launcher.mid(1) + args);
        EXPECT_TRUE(process.waitForStarted());
        if (!input.isEmpty()) process.write(input);
        process.closeWriteChannel();
    }
    // Waits for a started pelnoctl to end.
    Ran finished(QProcess &process, const QStringList &args, int timeoutMs = 60000) const
    {
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "pelnoctl did not finish: " << qPrintable(args.join(u' '));
        }
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()) };
    }
    Ran pelnoctl(const QStringList &args, int timeoutMs = 60000, const QByteArray &input = {}) const
    {
        QProcess process;
        start(process, args, input);
        return finished(process, args, timeoutMs);
    }
    Ran ru(QStringList args, int timeoutMs = 60000, const QByteArray &input = {}) const
    {
        return pelnoctl(
            QStringList { QStringLiteral("--lang"), QStringLiteral("ru") } + args, timeoutMs, input);
    }
    QString file(const QString &name, const QString &content) const
    {
        return writeFile(home.filePath(name), content.toUtf8());
    }
    // The row ids that `list` prints, in order; the selected one marked by "*".
    QStringList rows(bool selectedOnly = false) const
    {
        QStringList ids;
        for (const QString &line : ru({ QStringLiteral("list") }).out.split(u'\n')) {
            const bool selected = line.startsWith(u"* ");
            if (!selected && (selectedOnly || !line.startsWith(u"  "))) continue;
            ids << line.mid(2).section(u'\t', 0, 0);
        }
        return ids;
    }

    QTemporaryDir home;
    QString socket;
    // A program and arguments that run pelnoctl in their stead; empty: run it directly.
    QStringList launcher;
    // pelnoctl on the Secret Service of the process's bus instead of the file store.
    bool secretService = false;
};
