#include "screen_world.h"

#include "app/language.h"
#include "app/qml_language.h"
#include "core/vault.h"
#include "platform/linux/file_keychain.h"
#include "protocol/extension_contract.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>

using namespace std::chrono_literals;

void UiWorld::useTemporaryHome()
{
    static QTemporaryDir home;
    const QString root = home.path();
    for (const char *sub : { "config", "data", "cache", "runtime" })
        QDir(root).mkpath(QLatin1String(sub));
    QFile::setPermissions(
        root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
    qputenv("PELNO_KEYCHAIN", "file");
}

UiWorld::UiWorld(QObject *parent)
    : QObject(parent)
{
    activation.autoComplete = true;
    // A store of its own each time: the file keychain of the temporary home, emptied.
    const QString folder = FileKeychain::defaultFolder();
    QDir(folder).removeRecursively();
    keychain
        = Keychain::forItem(Vault::service, Vault::account, Keychain::Environment { "file", {}, {}, folder });
    // A Russian system, as the program's first users have.
    overrideSystemLocale(SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
    setPreferredLanguage(std::nullopt);

    Controller::Timing timing;
    timing.vpn = { .restorePass = 2ms, .stopPass = 2ms, .statusTimeout = 250ms, .livenessPause = 50ms };
    controller_ = std::make_unique<Controller>(
        Controller::Platform { *keychain, preferences, activation, system, workspace, clock }, timing);

    // Every tunnel the VPN starts answers its status requests at once.
    tunnel = std::make_shared<FakeTunnelConnection>(clock);
    tunnel->replies[ExtensionContract::statusRequest()]
        = { FakeTunnelConnection::Reply::Kind::now, QByteArray("engine=up\n") };
    preferences.prepared = tunnel;
}

UiWorld::~UiWorld()
{
    language.reset();
    controller_.reset();
    if (tunnel) tunnel->detach();
    overrideSystemLocale(std::nullopt);
}

void UiWorld::attach(QQmlEngine &engine)
{
    language = std::make_unique<QmlLanguage>(controller_->model(), engine);
    engine.rootContext()->setContextProperty(QStringLiteral("world"), this);
}

bool UiWorld::add(const QString &text, const QString &name)
{
    const auto outcome = awaitTask(controller_->model().add(text, name));
    return outcome.value && *outcome.value;
}

void UiWorld::offer(const QString &text, const QString &name)
{
    controller_->model().setIncoming(Incoming { QUuid::createUuid(), text, name });
}

void UiWorld::setLanguage(const QString &code)
{
    controller_->model().setLanguage(code);
}

void UiWorld::setTunnelStatus(int status)
{
    tunnel->setStatus(TunnelStatus(status));
}

void UiWorld::setTunnelAnswer(const QString &lines, int upForSeconds)
{
    tunnel->replies[ExtensionContract::statusRequest()]
        = { FakeTunnelConnection::Reply::Kind::now, lines.toUtf8() };
    tunnel->upFor = std::chrono::seconds(upForSeconds);
}

bool UiWorld::settle()
{
    QDeadlineTimer deadline(5s);
    while (!controller_->startedUp() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return controller_->startedUp();
}
