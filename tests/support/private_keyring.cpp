/*
 * Starts a private dbus-daemon in a temporary folder, then a gnome-keyring-daemon on that bus, and
 * points the test process's session bus address at it. shared() does this once per process:
 * startBus() must succeed before start(), which hands the bus address to the keyring. Each start
 * counts as done only when SecretServiceKeychain::answers() says so, since a running process may
 * not have claimed its name yet. The calls block and need no event loop.
 */
#include "support/private_keyring.h"

#include "platform/linux/secret_service_keychain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace {

// A session bus that activates nothing: a keyring started on demand would
// wait for a password prompt no one answers.
const char busConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Polls until the Secret Service answers, or no longer answers, as asked; false after 10 seconds.
// The check comes before the sleep, so a state already reached costs no wait.
bool waitFor(bool answering)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (SecretServiceKeychain::answers() == answering) return true;
        QThread::msleep(50);
    }
    return false;
}

// The daemons end with the test process, even when it crashes.
void endWithParent(QProcess &process)
{
    // Runs in the child between fork and exec, so it must be set before start(). Linux ties the
    // signal to the thread that started the child: if that thread ends, the daemon goes too.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

QString PrivateKeyring::missingPrograms()
{
    QStringList missing;
    for (const char *program : { "dbus-daemon", "gnome-keyring-daemon" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            missing << QString::fromLatin1(program);
    return missing.join(QStringLiteral(", "));
}

PrivateKeyring *PrivateKeyring::shared(QString *failure)
{
    // Initialised once, so a failed start is not tried again. Only the first caller's `failure`
    // gets the real reason; later callers get the general text below.
    static const std::unique_ptr<PrivateKeyring> keyring = [failure] {
        // The constructor is private, so std::make_unique could not call it.
        std::unique_ptr<PrivateKeyring> made(new PrivateKeyring);
        if (made->startBus(failure) && made->start(failure)) return made;
        return std::unique_ptr<PrivateKeyring>();
    }();
    if (!keyring && failure->isEmpty())
        *failure = QStringLiteral("the private keyring failed to start earlier");
    return keyring.get();
}

bool PrivateBus::start(const QString &folder, QString *failure)
{
    const QString config = folder + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QString::fromLatin1(busConfig).arg(folder).toUtf8()) < 0) {
        *failure = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // Closing flushes the file, so the daemon reads the whole configuration.
    file.close();

    process_ = std::make_unique<QProcess>();
    process_->setStandardErrorFile(QProcess::nullDevice());
    endWithParent(*process_);
    // With --nofork the daemon stays our direct child, so terminate() and the parent-death signal
    // reach it.
    process_->start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1") });
    if (!process_->waitForStarted(5000)) {
        *failure = QStringLiteral("dbus-daemon: ") + process_->errorString();
        return false;
    }
    // The daemon picks its socket name under `folder` itself, so the address has to be read from
    // its output. Waiting for a full line avoids taking half an address.
    QDeadlineTimer deadline(5000);
    while (!process_->canReadLine() && !deadline.hasExpired())
        process_->waitForReadyRead(100);
    address_ = QString::fromUtf8(process_->readLine()).trimmed();
    if (address_.isEmpty()) {
        *failure = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    return true;
}

PrivateBus::~PrivateBus()
{
    // Null when start() was never called or could not write the configuration.
    if (!process_) return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) process_->kill(), process_->waitForFinished(5000);
}

bool PrivateKeyring::startBus(QString *failure)
{
    if (!home_.isValid()) {
        *failure = QStringLiteral("no temporary folder");
        return false;
    }
    if (!bus_.start(home_.path(), failure)) return false;
    // Changes this process's own environment, so it must come before anything here connects to the
    // session bus; a connection already open stays on its old bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().toUtf8());
    return true;
}

bool PrivateKeyring::start(QString *failure)
{
    // Both folders lie under home_, which outlives a stop(), so a keyring started again finds its
    // earlier data.
    const QString home = home_.filePath(QStringLiteral("home"));
    const QString runtime = home_.filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // XDG_RUNTIME_DIR must be accessible to its owner alone.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    environment.remove(QStringLiteral("DISPLAY"));

    keyring_ = std::make_unique<QProcess>();
    keyring_->setProcessEnvironment(environment);
    keyring_->setStandardOutputFile(QProcess::nullDevice());
    keyring_->setStandardErrorFile(QProcess::nullDevice());
    endWithParent(*keyring_);
    keyring_->start(QStringLiteral("gnome-keyring-daemon"),
        { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
            QStringLiteral("--components=secrets") });
    if (!keyring_->waitForStarted(5000)) {
        *failure = QStringLiteral("gnome-keyring-daemon: ") + keyring_->errorString();
        return false;
    }
    // An empty password would make it wait for a prompt instead.
    keyring_->write("test-keyring-password");
    keyring_->waitForBytesWritten(5000); // no event loop runs to flush it later
    // --unlock takes the password from standard input up to its end, so the channel has to close
    // before the daemon goes on.
    keyring_->closeWriteChannel();
    if (!waitFor(true)) {
        *failure = QStringLiteral("gnome-keyring-daemon did not appear on the private bus");
        return false;
    }
    return true;
}

void PrivateKeyring::stop()
{
    if (!keyring_) return;
    keyring_->terminate();
    if (!keyring_->waitForFinished(5000)) keyring_->kill(), keyring_->waitForFinished(5000);
    keyring_.reset();
    // Without this wait, a start() right after could take the old daemon's answer for the new
    // one's.
    waitFor(false);
}

PrivateKeyring::~PrivateKeyring()
{
    // The bus must still run here, as stop() asks it whether the service is gone. Members are then
    // destroyed in reverse order: bus_ before home_, so its folder outlasts the daemon.
    stop();
}

// GIO keeps a few one-time allocations of its D-Bus machinery for the life of
// the process; sanitizer builds should not report them as leaks. GLib has no
// frame pointers, so only the slow unwinder sees that they come from GIO.
extern "C" const char *__asan_default_options()
{
    // The sanitizer runtime finds this function by its exact name, so the name and the C linkage
    // must stay.
    return "fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libgio-2.0.so\n";
}
