#pragma once

#include "app/controller.h"
#include "platform/keychain.h"
#include "support/fake_activation.h"
#include "support/fake_system_info.h"
#include "support/fake_vpn.h"
#include "support/fake_workspace.h"

#include <QObject>
#include <QTemporaryDir>
#include <memory>

class QQmlEngine;
class QmlLanguage;

// What a screen sees in a test or a screenshot: one controller over the fake
// VPN platform, with its store in the file keychain of a temporary home.
// QML reaches it as `world`; `world.controller` is what the shell hands the
// windows.
class UiWorld : public QObject {
    Q_OBJECT
    Q_PROPERTY(Controller *controller READ controllerObject CONSTANT)
    // The id of the subscription addSubscription stored last.
    Q_PROPERTY(QString lastSubscription READ lastSubscription NOTIFY lastSubscriptionChanged)
public:
    // Points HOME and the XDG folders into a fresh temporary folder and picks
    // the file keychain. Call once, before the application object exists.
    static void useTemporaryHome();

    explicit UiWorld(QObject *parent = nullptr);
    ~UiWorld() override;

    Controller &controller() const { return *controller_; }
    Controller *controllerObject() const { return controller_.get(); }
    // Installs the translator of the interface language for this engine and
    // names this world `world` in it.
    void attach(QQmlEngine &engine);

    // Adds servers as the add sheet would; false with the store's message set.
    Q_INVOKABLE bool add(const QString &text, const QString &name);
    // Offers a text to the add sheet, as an opened file or link does.
    Q_INVOKABLE void offer(const QString &text, const QString &name);
    // "ru" or "en", stored as the user's choice.
    Q_INVOKABLE void setLanguage(const QString &code);
    // The status the fake tunnel reports from now on (VPN.Status numbers).
    Q_INVOKABLE void setTunnelStatus(int status);
    // What the fake tunnel answers to status requests from now on (status
    // lines), and how long it claims to have been up once connected.
    Q_INVOKABLE void setTunnelAnswer(const QString &lines, int upForSeconds);
    // Runs the event loop until the controller's start-up is done.
    Q_INVOKABLE bool settle();
    // Runs the event loop until the tunnel is shown connected (or five seconds pass).
    Q_INVOKABLE bool settleOnline();
    // What the fake tunnel answers to status requests from now on.
    Q_INVOKABLE void setTunnelReply(const QString &text);
    // Unreadable data in the store, read again: the store is damaged.
    Q_INVOKABLE void damageStore();
    // A subscription as the service last sent it, stored beside the rest:
    // servers "id|name|country" (country may be empty), expiry in days from now.
    Q_INVOKABLE QString addSubscription(
        const QString &title, const QStringList &servers, int days, const QString &lapseCode = QString());
    // The devices and traffic a stored subscription's profile reports.
    Q_INVOKABLE void setUsage(const QString &subscription, qint64 devicesUsed, qint64 deviceLimit,
        qint64 trafficUsed, qint64 trafficLimit);
    Q_INVOKABLE void setAutoConnect(bool on);
    // The program runs from outside its installed place.
    Q_INVOKABLE void runFromBuildFolder();
    // The tunnel service's socket is gone (presence 1) or left behind by a
    // stopped service (2), as ExtensionActivation::Presence numbers.
    Q_INVOKABLE void setServicePresence(int presence);
    Q_INVOKABLE void advanceClock(int seconds);
    // The tunnel service waits for its approval: answer with askApproval().
    Q_INVOKABLE void holdActivation() { activation.autoComplete = false; }
    Q_INVOKABLE bool askApproval() { return activation.needsApproval(); }
    // Tunnels started from now on stay connecting.
    Q_INVOKABLE void holdConnecting() { tunnel->startSequence = { TunnelStatus::Connecting }; }
    // The fake tunnel's kill switch holds while it is down (a stop lifts it).
    Q_INVOKABLE void holdKillSwitch() { tunnel->setKillSwitch(true); }
    FakeTunnelConnection &fakeTunnel() const { return *tunnel; }
    QString lastSubscription() const { return lastSubscription_; }

    // Every text offered for import, in order, as offered: the home screen
    // takes each offer out of the store at once.
    QList<Incoming> offers;

    SettableClock clock;
    FakeSystemInfo system;
    FakeWorkspace workspace;
    FakeActivation activation;
    FakeVpnPreferences preferences { clock };

signals:
    void lastSubscriptionChanged();

private:
    std::unique_ptr<Keychain> keychain;
    std::unique_ptr<Controller> controller_;
    std::unique_ptr<QmlLanguage> language;
    std::shared_ptr<FakeTunnelConnection> tunnel;
    QString lastSubscription_;
};

// The set-up object of a Qt Quick Test main: each QML test file gets a fresh
// world, named `world` in the file's engine. A suite puts its own objects
// beside it in attached() and lets go of them in leaving().
class QuickTestSetup : public QObject {
    Q_OBJECT
public:
    QuickTestSetup();

public slots:
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();

protected:
    virtual void attached(UiWorld &, QQmlEngine &) { }
    virtual void leaving() { }

private:
    std::unique_ptr<UiWorld> world;
};
