/*
 * Builds the world the screen tests run in: a real Controller over fake platform parts, with a
 * file keychain in a temporary home. The invokable helpers let a test add entries, change the
 * tunnel's answers, damage the store or move the clock. QuickTestSetup gives each QML engine a new
 * world and takes the old one down first. The environment and the interface language belong to the
 * whole process, so the order of these steps matters.
 */
#include "screen_world.h"

#include "async/spin.h"
#include "core/vault.h"
#include "desktop/interface_style.h"
#include "desktop/qml_language.h"
#include "platform/linux/file_keychain.h"
#include "protocol/extension_contract.h"
#include "support/await_task.h"
#include "support/store_helpers.h"
#include "text/interface_language.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>

using namespace std::chrono_literals;

void UiWorld::useTemporaryHome()
{
    // Static, so all worlds of the process share one folder, which is deleted when the process
    // ends.
    static QTemporaryDir home;
    const QString root = home.path();
    for (const char *sub : { "config", "data", "cache", "runtime" })
        QDir(root).mkpath(QLatin1String(sub));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(
        root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Every base folder is redirected, so whatever looks one up after this call lands in the
    // temporary home.
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
    qputenv("PELNO_KEYCHAIN", "file");
}

// Needs useTemporaryHome() to have run, as the folder emptied here is the one the environment
// names. The keychain and the language are ready before the controller is built, and the tunnel is
// handed to the preferences last.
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
    InterfaceLanguage::application().setSystem(
        SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
    InterfaceLanguage::application().setChoice(std::nullopt);

    Controller::Timing timing;
    // Millisecond pauses keep the tests quick while the same steps are still taken.
    timing.vpn = { .restorePass = 2ms, .stopPass = 2ms, .statusTimeout = 250ms, .livenessPause = 50ms };
    controller_ = std::make_unique<Controller>(
        Controller::Platform { *keychain, preferences, activation, system, workspace, clock }, timing);

    // Connected before any screen, so each offer is seen before a screen takes it.
    connect(&controller_->model(), &Model::incomingChanged, this, [this] {
        if (const auto &offer = controller_->model().incoming()) offers << *offer;
    });

    // Every tunnel the VPN starts answers its status requests at once.
    tunnel = std::make_shared<FakeTunnelConnection>(clock);
    tunnel->replies[ExtensionContract::statusRequest()]
        = { FakeTunnelConnection::Reply::Kind::now, QByteArray("engine=up\n") };
    preferences.prepared = tunnel;
}

// The language object and the controller go before the tunnel is detached, so nothing is left to
// react to that. The system locale is given back last, as it is shared by the whole process.
UiWorld::~UiWorld()
{
    language.reset();
    controller_.reset();
    if (tunnel) tunnel->detach();
    // The fakes' round trips still under way take a turn of the loop each:
    // they end now, and the tasks that wait on them see the controller gone.
    const QDeadlineTimer turns(50ms);
    while (!turns.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents() does not carry out deferred deletes when called outside a running loop, so
    // they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    InterfaceLanguage::application().setSystem(std::nullopt);
}

// Has to come before the test file is loaded, since its bindings look up the name world.
void UiWorld::attach(QQmlEngine &engine)
{
    language = std::make_unique<QmlLanguage>(controller_->model(), engine);
    engine.rootContext()->setContextProperty(QStringLiteral("world"), this);
}

// Waits for the model to finish. False means either that the model refused the text or that the
// task gave no result in time.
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
    settled(controller_->model());
}

void UiWorld::setTunnelStatus(int status)
{
    tunnel->setStatus(TunnelStatus(status));
}

// Sets the reply and also how long the tunnel claims to be up, which decides whether silence
// counts as a fault. setTunnelReply() changes the reply alone.
void UiWorld::setTunnelAnswer(const QString &lines, int upForSeconds)
{
    tunnel->replies[ExtensionContract::statusRequest()]
        = { FakeTunnelConnection::Reply::Kind::now, lines.toUtf8() };
    tunnel->upFor = std::chrono::seconds(upForSeconds);
}

// Runs the event loop until the start-up is over; false after five seconds without it.
bool UiWorld::settle()
{
    return spinUntil([this] { return controller_->startedUp(); }, 5s);
}

bool UiWorld::settleOnline()
{
    return spinUntil([this] { return controller_->vpn().isOnline(); }, 5s);
}

void UiWorld::setTunnelReply(const QString &text)
{
    tunnel->replies[ExtensionContract::statusRequest()]
        = { FakeTunnelConnection::Reply::Kind::now, text.toUtf8() };
}

void UiWorld::damageStore()
{
    const QByteArray garbage("{ not a record");
    // add() does not succeed when an item is already there, and update() then overwrites it.
    if (!keychain->add(Vault::service, Vault::account, garbage).ok())
        keychain->update(Vault::service, Vault::account, garbage);
    // Loads at once, so the model has met the damage when this returns.
    QCoro::waitFor(controller_->model().load());
}

// Each server is written as up to three parts split by "|", the third being an optional country.
// The result is the new id without braces, or an empty string when the commit fails, in which case
// the last id stays as it was.
QString UiWorld::addSubscription(
    const QString &title, const QStringList &servers, int days, const QString &lapseCode)
{
    SubscriptionEntry entry;
    entry.id = QUuid::createUuid();
    entry.origin = QUrl(QStringLiteral("https://vpn.example.net"));
    entry.token = QStringLiteral("token");
    entry.key = QByteArray(32, 'k');
    entry.refreshedAt = clock.now().addSecs(-3 * 60);
    RemoteProfile profile;
    profile.subscription.title = title;
    // The spare hour keeps the count of whole days steady: 2 days give 176400 s. Zero days leave
    // one hour, and -1 gives an expiry 23 hours ago.
    profile.subscription.expires_at = clock.now().addSecs(qint64(days) * 86400 + 3600).toSecsSinceEpoch();
    for (const QString &server : servers) {
        // value() gives an empty string for a missing part, so short texts are fine.
        const QStringList parts = server.split(u'|');
        NodeInfo node { parts.value(0), parts.value(1), std::nullopt, std::nullopt };
        if (!parts.value(2).isEmpty()) node.country = parts.value(2);
        profile.servers.append(node);
    }
    entry.profile = profile;
    if (!lapseCode.isEmpty()) {
        entry.lapsed = true;
        entry.lapseCode = lapseCode;
    }
    Saved record = controller_->model().saved();
    record.subscriptions.append(entry);
    if (!commitWhole(controller_->model(), record)) return {};
    lastSubscription_ = entry.id.toString(QUuid::WithoutBraces);
    emit lastSubscriptionChanged();
    return lastSubscription_;
}

void UiWorld::setAutoConnect(bool on)
{
    Saved record = controller_->model().saved();
    record.options.autoConnect = on;
    commitWhole(controller_->model(), record);
}

void UiWorld::runFromBuildFolder()
{
    system.path = QStringLiteral("/home/user/src/pelno/build/default/src/desktop/pelno");
}

void UiWorld::setServicePresence(int presence)
{
    activation.seen = ExtensionActivation::Presence(presence);
    // The fake's value is set first, as this call makes the controller's side look at it again.
    controller_->tunnelExtensionObject()->refreshPresence();
}

void UiWorld::advanceClock(int seconds)
{
    // Moves the time alone; no event is sent, so a check that depends on it has to be triggered
    // separately.
    clock.current = clock.current.addSecs(seconds);
}

void UiWorld::setUsage(const QString &subscription, qint64 devicesUsed, qint64 deviceLimit,
    qint64 trafficUsed, qint64 trafficLimit)
{
    Saved record = controller_->model().saved();
    for (SubscriptionEntry &entry : record.subscriptions) {
        // Accepts the id with or without braces. Entries without a profile have no usage to set
        // and are passed over.
        if (entry.id != QUuid(subscription) || !entry.profile) continue;
        SubscriptionInfo &info = entry.profile->subscription;
        info.devices_used = devicesUsed;
        info.device_limit = deviceLimit;
        info.traffic_used = trafficUsed;
        info.traffic_limit = trafficLimit;
    }
    commitWhole(controller_->model(), record);
}

QuickTestSetup::QuickTestSetup()
{
    // Comes before any world is built, as its constructor empties the keychain folder.
    UiWorld::useTemporaryHome();
    useInterfaceStyle();
}

void QuickTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    // Also called for the first engine, when there is no world yet, so an override has to cope
    // with that.
    leaving();
    // The old world has to be gone before the new one is built. Assigning directly would destroy
    // it afterwards, and its destructor would then clear the system locale the new one had just
    // set.
    world.reset();
    world = std::make_unique<UiWorld>();
    prepareEngine(*engine);
    world->attach(*engine);
    attached(*world, *engine);
}

void QuickTestSetup::cleanupTestCase()
{
    // No further engine follows to replace the last world, so it is taken down here.
    leaving();
    world.reset();
}
