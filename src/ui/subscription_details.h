#pragma once

#include "core/model.h"
#include "ui/subscription_texts.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// One subscription as its details screen shows it, looked up by id in the
// store's current record on every change.
class SubscriptionDetails : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Model *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString subscription READ subscription WRITE setSubscription NOTIFY subscriptionChanged)
    // False once the entry is gone from the record: the screen closes.
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // Empty texts: the row is not shown.
    Q_PROPERTY(QString validityLabel READ validityLabel NOTIFY changed)
    Q_PROPERTY(QString validity READ validity NOTIFY changed)
    Q_PROPERTY(QString remaining READ remaining NOTIFY changed)
    Q_PROPERTY(QString devices READ devices NOTIFY changed)
    Q_PROPERTY(QString traffic READ traffic NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    // Maps of "flag" and "name", in the service's order.
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
    Q_PROPERTY(QString source READ source NOTIFY changed)
    Q_PROPERTY(QString refreshed READ refreshed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    explicit SubscriptionDetails(QObject *parent = nullptr);

    Model *model() const { return model_; }
    void setModel(Model *model);
    QString subscription() const { return id.toString(QUuid::WithoutBraces); }
    void setSubscription(const QString &text);

    bool found() const { return entry.has_value(); }
    QString title() const { return title_; }
    bool active() const { return figures.active; }
    QString state() const { return figures.state; }
    QString validityLabel() const { return figures.validity ? figures.validity->label : QString(); }
    QString validity() const { return figures.validity ? figures.validity->value : QString(); }
    QString remaining() const { return figures.remaining.value_or(QString()); }
    QString devices() const { return figures.devices.value_or(QString()); }
    QString traffic() const { return figures.traffic.value_or(QString()); }
    QString footer() const { return figures.footer.value_or(QString()); }
    QVariantList servers() const;
    QString source() const { return figures.source; }
    QString refreshed() const { return figures.refreshed; }
    bool busy() const { return model_ && model_->busy(); }
    QString message() const { return model_ ? model_->message() : QString(); }

    Q_INVOKABLE void refreshNow();
    Q_INVOKABLE void remove();

signals:
    void modelChanged();
    void subscriptionChanged();
    void changed();
    // The entry shown so far is gone from the record.
    void removed();

private:
    void update();

    QPointer<Model> model_;
    QList<QMetaObject::Connection> watches;
    QUuid id;
    std::optional<SubscriptionEntry> entry;
    QString title_;
    SubscriptionFigures figures;
};
