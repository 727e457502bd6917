#pragma once

#include "core/model.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// Takes each new text the store offers for import (an opened file or link)
// out of the store, once, and hands it to the screen.
class IncomingWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Model *model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit IncomingWatch(QObject *parent = nullptr);

    Model *model() const { return model_; }
    void setModel(Model *model);

signals:
    void modelChanged();
    // The offer: "id", "text" and "name".
    void arrived(QVariantMap offer);

private:
    void take();

    QPointer<Model> model_;
    QList<QMetaObject::Connection> watches;
    QUuid last;
};
