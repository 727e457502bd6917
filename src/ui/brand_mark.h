#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The outline of the drawn mark at a size: the polyline stroked 11 units wide
// with round caps and joins, and a dot of radius 10 on the last point, as one
// SVG path. A filled outline takes a gradient, which a stroke cannot.
QString brandMarkOutline(qreal size);

class BrandMarkGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(QString outline READ outline NOTIFY changed)

public:
    using QObject::QObject;
    qreal size() const { return size_; }
    void setSize(qreal size);
    QString outline() const { return outline_; }

signals:
    void changed();

private:
    qreal size_ = 0;
    QString outline_;
};
