#pragma once

#include "core/model.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// Takes each new text the store offers for import (an opened file or link)
// out of the store, once, and hands it to the screen: at once it says that one
// came, so the screen closes its sheets, and the offer follows when they are gone.
class IncomingWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Model *model READ model WRITE setModel NOTIFY modelChanged)

public:
    // How long the sheets take to go; a newer offer within it replaces the waiting one.
    static constexpr std::chrono::milliseconds handOverPause { 400 };

    explicit IncomingWatch(QObject *parent = nullptr);

    Model *model() const { return model_; }
    void setModel(Model *model);

signals:
    void modelChanged();
    // An offer came: the screen makes way for it.
    void arrived();
    // The offer, handOverPause after it came: "id", "text" and "name".
    void handedOver(QVariantMap offer);

private:
    void take();

    QPointer<Model> model_;
    QList<QMetaObject::Connection> watches;
    QUuid last;
    QVariantMap waiting;
    QTimer pause;
};
