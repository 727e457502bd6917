/*
 * Runs the QML test files of the screens and gives them a C++ helper for what QML cannot arrange
 * by itself. For each world, Setup builds a ScreensProbe around it and names it `screens` in the
 * file's engine. The probe's writers go through a whole Saved record: they take one, change it and
 * commit it in one piece. Its readers call settled() on the model before looking, so that a test
 * sees the store after the work it has just asked for.
 */
#include "screen_world.h"
#include "support/store_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

// A statically linked QML plugin has to be imported by name, otherwise `import Pelno` in the test
// files finds no module.
Q_IMPORT_QML_PLUGIN(PelnoPlugin)

// What the add, settings and split-tunnel tests arrange around the world:
// the clipboard, stored options and subscriptions, and a look at the store
// once it has stored everything asked of it.
class ScreensProbe : public QObject {
    Q_OBJECT
public:
    explicit ScreensProbe(UiWorld &world)
        : world(world)
    {
    }

    // An empty record between the cases of one file.
    Q_INVOKABLE void reset()
    {
        // Everything but the language falls back to the defaults of Saved; carrying the language
        // over keeps a case from switching the interface language of those after it.
        Saved empty;
        empty.language = model().saved().language;
        (void)commitWhole(model(), empty);
        // Cleared on the model itself, so that a message raised in one case is not still showing
        // in the next.
        model().setMessage(QString());
    }
    Q_INVOKABLE void setClipboard(const QString &text)
    {
        // An empty text leaves the clipboard with no content, which is different from holding a
        // text of length zero.
        if (text.isEmpty())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setText(text);
    }
    Q_INVOKABLE QString ownConfig(int n) const
    {
        return QStringLiteral(
            "[Interface]\nPrivateKey = %1\nAddress = 10.0.0.%2/32\n\n[Peer]\nPublicKey = %3\n"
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
        // The expiry counts from the world's settable clock, not the real one, so a test can move
        // time past it.
        entry.profile = RemoteProfile { { title, world.clock.now().addDays(3).toSecsSinceEpoch() }, {} };
        Saved record = model().saved();
        record.subscriptions << entry;
        (void)commitWhole(model(), record);
    }
    Q_INVOKABLE QStringList ownNames() const
    {
        settled(model());
        QStringList names;
        for (const Direct &profile : model().saved().direct)
            names << profile.name;
        return names;
    }
    Q_INVOKABLE int subscriptionCount() const
    {
        settled(model());
        return int(model().saved().subscriptions.size());
    }
    Q_INVOKABLE QVariantMap options() const
    {
        settled(model());
        const TunnelOptions &o = model().saved().options;
        return { { QStringLiteral("autoConnect"), o.autoConnect },
            { QStringLiteral("killSwitch"), o.killSwitch }, { QStringLiteral("customDNS"), o.customDNS },
            { QStringLiteral("dns"), o.dns }, { QStringLiteral("split"), int(o.split) },
            { QStringLiteral("routes"), o.routes } };
    }
    Q_INVOKABLE void setOptions(const QVariantMap &values)
    {
        Saved record = model().saved();
        TunnelOptions &o = record.options;
        // Each value falls back to the stored one, so a test names only the options it wants to
        // change. The split mode travels as its number, as options() returns it.
        o.autoConnect = values.value(QStringLiteral("autoConnect"), o.autoConnect).toBool();
        o.killSwitch = values.value(QStringLiteral("killSwitch"), o.killSwitch).toBool();
        o.customDNS = values.value(QStringLiteral("customDNS"), o.customDNS).toBool();
        o.split = SplitMode(values.value(QStringLiteral("split"), int(o.split)).toInt());
        o.routes = values.value(QStringLiteral("routes"), o.routes).toStringList();
        (void)commitWhole(model(), record);
    }

private:
    Model &model() const { return world.controller().model(); }
    UiWorld &world;
};

// Each QML test file gets a fresh world, named `world`, and its probe, `screens`.
class Setup : public QuickTestSetup {
    void attached(UiWorld &world, QQmlEngine &engine) override
    {
        // setContextProperty() does not take ownership, so the probe stays owned here for as long
        // as the engine may use it.
        probe = std::make_unique<ScreensProbe>(world);
        engine.rootContext()->setContextProperty(QStringLiteral("screens"), probe.get());
    }
    // The probe holds a reference to its world and must not be used once that world is gone.
    void leaving() override { probe.reset(); }

    std::unique_ptr<ScreensProbe> probe;
};

QUICK_TEST_MAIN_WITH_SETUP(screens_ui, Setup)

#include "screens_quick_main.moc"
