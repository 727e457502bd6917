#pragma once

#include "core/model.h"
#include "ui/subscription_texts.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The home screen's card of the selected server, with the badge of its
// subscription; "add a server" when nothing is selected.
class ServerCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Model *model READ model WRITE setModel NOTIFY modelChanged)
    // Any server group at all: otherwise the home screen welcomes.
    Q_PROPERTY(bool hasGroups READ hasGroups NOTIFY changed)
    Q_PROPERTY(bool selected READ selected NOTIFY changed)
    Q_PROPERTY(QString flag READ flag NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString proto READ proto NOTIFY changed)
    Q_PROPERTY(Badge::Tone badgeTone READ badgeTone NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)

public:
    explicit ServerCard(QObject *parent = nullptr);

    Model *model() const { return model_; }
    void setModel(Model *model);

    bool hasGroups() const { return groups; }
    bool selected() const { return item.has_value(); }
    QString flag() const;
    QString name() const;
    QString proto() const;
    Badge::Tone badgeTone() const { return badge.tone; }
    QString badgeText() const { return badge.text; }

    // Asks again, for a badge whose day count may have moved on.
    Q_INVOKABLE void update();

signals:
    void modelChanged();
    void changed();

private:
    QPointer<Model> model_;
    QList<QMetaObject::Connection> watches;
    bool groups = false;
    std::optional<ServerItem> item;
    SubscriptionBadge badge;
};
