#pragma once

#include "app/controller.h"
#include "records/saved.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The name a subscription goes by: its profile's title, else its service's
// host, else "Подписка".
QString subscriptionName(const SubscriptionEntry &entry);

// The privacy-policy page: a setting of the build, with a default.
class Product : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl privacyPolicy READ privacyPolicy CONSTANT)

public:
    using QObject::QObject;
    static QUrl privacyPolicy();
};

// What the settings window shows and stores: the subscriptions, the
// connection options through the option rule, the own-DNS field, the
// diagnostics and the about block. Texts follow the interface language.
class SettingsForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Controller *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(Model *model READ model NOTIFY controllerChanged)

    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString removalTitle READ removalTitle NOTIFY removalChanged)
    Q_PROPERTY(bool removing READ removing NOTIFY removalChanged)

    Q_PROPERTY(bool autoConnect READ autoConnect WRITE setAutoConnect NOTIFY optionsChanged)
    Q_PROPERTY(bool killSwitch READ killSwitch WRITE setKillSwitch NOTIFY optionsChanged)
    Q_PROPERTY(bool killSwitchEnabled READ killSwitchEnabled NOTIFY optionsChanged)
    Q_PROPERTY(bool customDNS READ customDNS WRITE setCustomDNS NOTIFY optionsChanged)
    Q_PROPERTY(QString connectionFooter READ connectionFooter NOTIFY textsChanged)
    Q_PROPERTY(QString splitText READ splitText NOTIFY textsChanged)

    // The field being edited; valid texts are stored as typed.
    Q_PROPERTY(QString dns READ dns WRITE setDns NOTIFY dnsChanged)
    Q_PROPERTY(bool dnsValid READ dnsValid NOTIFY dnsChanged)

    Q_PROPERTY(QString statusText READ statusText NOTIFY diagnosticsChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY diagnosticsChanged)
    Q_PROPERTY(bool tunnelActive READ tunnelActive NOTIFY diagnosticsChanged)
    Q_PROPERTY(QString log READ log NOTIFY diagnosticsChanged)
    Q_PROPERTY(QString engineText READ engineText NOTIFY diagnosticsChanged)

    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY textsChanged)
    Q_PROPERTY(QString versionText READ versionText NOTIFY textsChanged)

public:
    explicit SettingsForm(QObject *parent = nullptr);
    ~SettingsForm() override;

    Controller *controller() const { return controller_; }
    Model *model() const;
    void setController(Controller *controller);

    bool busy() const;
    QString removalTitle() const;
    bool removing() const { return removing_.has_value(); }

    bool autoConnect() const;
    void setAutoConnect(bool on);
    bool killSwitch() const;
    void setKillSwitch(bool on);
    bool killSwitchEnabled() const;
    bool customDNS() const;
    void setCustomDNS(bool on);
    QString connectionFooter() const;
    QString splitText() const;

    const QString &dns() const { return dns_; }
    void setDns(const QString &text);
    bool dnsValid() const;

    QString statusText() const;
    QString problem() const;
    bool tunnelActive() const;
    QString log() const;
    // What carries the running tunnel; empty while none runs or it is not known yet.
    QString engineText() const;

    QString language() const;
    void setLanguage(const QString &code);
    QString versionText() const;

    // The form came on screen: the field starts from the stored value.
    Q_INVOKABLE void reset();
    // Return in the DNS field.
    Q_INVOKABLE void applyDns();
    Q_INVOKABLE void askRemoval(const QString &id);
    Q_INVOKABLE void confirmRemoval();
    Q_INVOKABLE void cancelRemoval();
    Q_INVOKABLE void refreshSubscriptions();
    Q_INVOKABLE void requestLog();
    Q_INVOKABLE void hideLog();

    QCoro::Task<> refreshAll();

signals:
    void controllerChanged();
    void busyChanged();
    void removalChanged();
    void optionsChanged();
    void textsChanged();
    void dnsChanged();
    void diagnosticsChanged();

private:
    VPN *vpn() const;
    void store(const std::function<void(TunnelOptions &)> &change);

    QPointer<Controller> controller_;
    QString dns_;
    std::optional<QUuid> removing_;
    // "Скрыть журнал" hides the log fetched so far; a new one shows again.
    bool logHidden_ = false;
};
