#pragma once

#include "ui/palette.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The shared look for QML: `Brand.appDisplayName`, `Brand.markPoints`,
// `Brand.palette`.
class BrandFace : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Brand)
    QML_SINGLETON
    Q_PROPERTY(QString appDisplayName READ appDisplayName CONSTANT)
    Q_PROPERTY(QList<QPointF> markPoints READ markPoints CONSTANT)
    Q_PROPERTY(Palette *palette READ palette CONSTANT)
public:
    using QObject::QObject;
    QString appDisplayName() const;
    QList<QPointF> markPoints() const;
    Palette *palette() { return &colours; }

private:
    Palette colours;
};
