/*
 * Runs the QML screen tests against a real Controller built over fakes. Setup registers the QML
 * module for each engine and hands it one Fixture under the name fixture. Through it the tests
 * prepare the saved record, the clipboard and files, make writes fail, and read back what was
 * saved. The Fixture lives on from one test file to the next, so a test that needs a clean state
 * calls reset() first.
 */
#include "app/controller.h"
#include "app/language.h"
#include "support/fake_activation.h"
#include "support/fake_keychain.h"
#include "support/fake_system_info.h"
#include "support/fake_vpn.h"
#include "support/fake_workspace.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

// The type registration Qt generates for the Pelno module, declared by hand so that Setup can call
// it.
void qml_register_types_Pelno();

// A controller over fakes for the screens under test, and the few things a
// test arranges around them: the clipboard, files, failing writes.
class Fixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(Controller *controller READ controller CONSTANT)
    Q_PROPERTY(Model *model READ model CONSTANT)

public:
    Fixture()
    {
        // The locale is set before the controller exists, so nothing built with it sees the
        // machine's own language.
        overrideSystemLocale(SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
        Controller::Timing timing;
        timing.startUp = false;
        controller_ = std::make_unique<Controller>(
            Controller::Platform { keychain, preferences, activation, system, workspace, clock }, timing);
    }
    Controller *controller() const { return controller_.get(); }
    Model *model() const { return &controller_->model(); }

    // Brings back an empty Russian record. The write failures go first, or the commit would run
    // into them. The clipboard and the files already written stay as they are.
    Q_INVOKABLE void reset()
    {
        keychain.updateFailure.reset();
        keychain.addFailure.reset();
        model()->setLanguage(QStringLiteral("ru"));
        Saved empty;
        empty.language = QStringLiteral("ru");
        (void)model()->commit(empty);
        model()->setMessage(QString());
    }
    // Both ways of writing fail from here on, whether the item is new or already there, until
    // reset().
    Q_INVOKABLE void failWrites()
    {
        keychain.updateFailure = FakeKeychain::unavailable();
        keychain.addFailure = FakeKeychain::unavailable();
    }
    Q_INVOKABLE void setClipboard(const QString &text)
    {
        if (text.isEmpty())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setText(text);
    }
    // Writes into the temporary folder, where a repeated name replaces the earlier file. The
    // result is a file URL.
    Q_INVOKABLE QUrl writeFile(const QString &name, const QString &text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        return QUrl::fromLocalFile(path);
    }
    // Gives each n its own keys and addresses, so several configs can be told apart. For n = 1 the
    // private key is 32 times 'b', the public key 32 times 'B', and both addresses end in .1.
    // Base64 holds no percent sign, so a key cannot disturb the later arg() calls.
    Q_INVOKABLE QString ownConfig(int n) const
    {
        return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.0.0.%2/32\n\n[Peer]\nPublicKey = %3\n"
                              "Endpoint = 203.0.113.%2:51820\nAllowedIPs = 0.0.0.0/0\n")
            .arg(QString::fromLatin1(QByteArray(32, char('a' + n)).toBase64()))
            .arg(n)
            .arg(QString::fromLatin1(QByteArray(32, char('A' + n)).toBase64()));
    }
    // A subscription the service answered once, valid for three more days.
    Q_INVOKABLE void addSubscription(const QString &title)
    {
        SubscriptionEntry entry;
        entry.id = QUuid::createUuid();
        entry.origin = QUrl(QStringLiteral("https://sub.example.net/s/abcdefgh"));
        entry.token = QStringLiteral("token");
        // The empty second part means the subscription lists no servers.
        entry.profile = RemoteProfile { { title, clock.now().addDays(3).toSecsSinceEpoch() }, {} };
        Saved record = model()->saved();
        record.subscriptions << entry;
        (void)model()->commit(record);
    }
    Q_INVOKABLE QStringList ownNames() const
    {
        QStringList names;
        for (const Direct &profile : model()->saved().direct) names << profile.name;
        return names;
    }
    Q_INVOKABLE int subscriptionCount() const { return int(model()->saved().subscriptions.size()); }
    Q_INVOKABLE QVariantMap options() const
    {
        const TunnelOptions &o = model()->saved().options;
        // The split mode crosses to QML as a plain number, and setOptions() turns it back.
        return { { QStringLiteral("autoConnect"), o.autoConnect }, { QStringLiteral("killSwitch"), o.killSwitch },
            { QStringLiteral("customDNS"), o.customDNS }, { QStringLiteral("dns"), o.dns },
            { QStringLiteral("split"), int(o.split) }, { QStringLiteral("routes"), o.routes } };
    }
    Q_INVOKABLE void setOptions(const QVariantMap &values)
    {
        Saved record = model()->saved();
        TunnelOptions &o = record.options;
        // Each option read here falls back to its current value, so a test names only what it
        // changes: killSwitch alone leaves the routes untouched.
        o.autoConnect = values.value(QStringLiteral("autoConnect"), o.autoConnect).toBool();
        o.killSwitch = values.value(QStringLiteral("killSwitch"), o.killSwitch).toBool();
        o.customDNS = values.value(QStringLiteral("customDNS"), o.customDNS).toBool();
        o.split = SplitMode(values.value(QStringLiteral("split"), int(o.split)).toInt());
        o.routes = values.value(QStringLiteral("routes"), o.routes).toStringList();
        (void)model()->commit(record);
    }

private:
    FakeKeychain keychain;
    SettableClock clock;
    FakeSystemInfo system;
    FakeWorkspace workspace;
    FakeActivation activation;
    // Takes the clock, which therefore has to be declared above it.
    FakeVpnPreferences preferences { clock };
    QTemporaryDir dir;
    // Declared last, so it is destroyed before the fakes it works with.
    std::unique_ptr<Controller> controller_;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // The types have to be known before the test file of this engine imports them.
        qml_register_types_Pelno();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Created with the first engine and shared by the later ones.
        if (!fixture) fixture = new Fixture;
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), fixture);
    }

private:
    Fixture *fixture = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(screens_quick, Setup)

#include "quick_main.moc"
