#include "cli/session.h"

#include "async/spin.h"
#include "core/vault.h"
#include "platform/linux/file_keychain.h"
#include "platform/system_info.h"
#include "records/clock.h"
#include "text/localized.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace {

QString warningPath()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QString folder = !runtime.isEmpty() && QDir(runtime).exists() ? runtime + QStringLiteral("/pelno")
                                                                        : FileKeychain::defaultFolder();
    return folder + QStringLiteral("/connect-warning");
}

} // namespace

Session::Session(std::optional<QString> language)
    : keychain_(Keychain::forItem(Vault::service, Vault::account))
    , platform_(VpnPlatform::make())
{
    Controller::Timing timing;
    timing.startUp = false;
    controller_ = std::make_unique<Controller>(
        Controller::Platform { *keychain_, *platform_.preferences, *platform_.activation,
            SystemInfo::current(), workspace_, Clock::system() },
        timing);
    // Reading the store applies its stored language; the command line's wins.
    settle();
    if (language) InterfaceLanguage::application().setChoice(*language);
}

Session::~Session()
{
    // The controller's objects go before the platform objects they use.
    controller_.reset();
    // What waited on the store (a turn, a keychain call) was let go when it
    // went, to resume on the next turn of the loop, which this short-lived
    // program never takes: take it here, so every such frame ends.
    QCoreApplication::sendPostedEvents();
}

void Session::settle()
{
    QCoro::waitFor(model().settled());
}

QString Session::restore()
{
    QCoro::waitFor(model().reloadIfNeeded());
    const std::exception_ptr error = finish(vpn().restore());
    return error ? errorText(error) : QString();
}

void Session::letGoOfGone()
{
    controller().stopIfGone();
    VPN &tunnel = vpn();
    // Forgetting empties the entry's profile before the tunnel stops.
    if (tunnel.isActive() && !tunnel.currentProfile())
        waitFor([&] { return !tunnel.isActive(); }, std::chrono::seconds(10));
}

void Session::keepConnectWarning(const QString &warning)
{
    const QString path = warningPath();
    if (warning.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile::setPermissions(QFileInfo(path).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(warning.toUtf8());
    file.commit();
}

QString Session::connectWarning() const
{
    QFile file(warningPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(4096));
}

bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    return spinUntil(condition, limit);
}

std::exception_ptr finish(QCoro::Task<> task)
{
    struct Ended {
        std::exception_ptr error;
    };
    auto capture = [](QCoro::Task<> inner) -> QCoro::Task<Ended> {
        Ended ended;
        try {
            co_await std::move(inner);
        } catch (...) {
            ended.error = std::current_exception();
        }
        co_return ended;
    };
    return QCoro::waitFor(capture(std::move(task))).error;
}
