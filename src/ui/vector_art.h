#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Vector art painted with an antialiased QPainter into the item's texture,
// which Qt Quick sizes to the window's device pixel ratio. It is painted again
// only when a property of its picture or its size changes: moving, turning or
// fading the item only draws the texture again, which is cheap under every
// renderer, where a multisampled layer costs dearly under a software OpenGL.
class VectorArt : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit VectorArt(QQuickItem *parent = nullptr);

protected:
    // Sets a property of the picture; true, with a repaint asked for, when it changed.
    template<typename T> bool change(T &field, const T &value)
    {
        if (field == value) return false;
        field = value;
        update();
        return true;
    }
};

// A shape filled with a gradient from startColor in the top-leading corner to
// endColor in the bottom-trailing one.
class DiagonalFill : public VectorArt {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY colorsChanged)

public:
    using VectorArt::VectorArt;
    QColor startColor() const { return start; }
    void setStartColor(const QColor &color);
    QColor endColor() const { return end; }
    void setEndColor(const QColor &color);
    void paint(QPainter *painter) override;

signals:
    void colorsChanged();

protected:
    virtual QPainterPath outline() const = 0;

private:
    QColor start = Qt::black;
    QColor end = Qt::black;
};

// The brand mark in the item's width.
class BrandMarkArt : public DiagonalFill {
    Q_OBJECT
    QML_ELEMENT

public:
    using DiagonalFill::DiagonalFill;

protected:
    QPainterPath outline() const override;
};

// A ring along the inside of the item's edge, `thickness` wide.
class GradientRing : public DiagonalFill {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal thickness READ thickness WRITE setThickness NOTIFY thicknessChanged)

public:
    using DiagonalFill::DiagonalFill;
    qreal thickness() const { return thickness_; }
    void setThickness(qreal thickness);

signals:
    void thicknessChanged();

protected:
    QPainterPath outline() const override;

private:
    qreal thickness_ = 1;
};

// An arc along the inside of the item's edge, `lineWidth` wide with round
// caps. Angles in degrees, clockwise from three o'clock, as Qt Quick Shapes
// counts them.
class StrokedArc : public VectorArt {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY arcChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY arcChanged)
    Q_PROPERTY(qreal startAngle READ startAngle WRITE setStartAngle NOTIFY arcChanged)
    Q_PROPERTY(qreal sweepAngle READ sweepAngle WRITE setSweepAngle NOTIFY arcChanged)

public:
    using VectorArt::VectorArt;
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    qreal lineWidth() const { return lineWidth_; }
    void setLineWidth(qreal width);
    qreal startAngle() const { return startAngle_; }
    void setStartAngle(qreal angle);
    qreal sweepAngle() const { return sweepAngle_; }
    void setSweepAngle(qreal angle);
    void paint(QPainter *painter) override;

signals:
    void arcChanged();

private:
    QColor color_ = Qt::black;
    qreal lineWidth_ = 1;
    qreal startAngle_ = 0;
    qreal sweepAngle_ = 360;
};

// The power symbol in the item's width: a ring open at the top with a bar
// through the gap.
class PowerGlyph : public VectorArt {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    using VectorArt::VectorArt;
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

signals:
    void colorChanged();

private:
    QColor color_ = Qt::black;
};

// The item filled with a radial gradient: `color` at `center` (in the item's
// coordinates), kept up to the fraction `solid` of `radius`, clear at `radius`
// and beyond.
class RadialShade : public VectorArt {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shadeChanged)
    Q_PROPERTY(QPointF center READ center WRITE setCenter NOTIFY shadeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shadeChanged)
    Q_PROPERTY(qreal solid READ solid WRITE setSolid NOTIFY shadeChanged)

public:
    using VectorArt::VectorArt;
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    QPointF center() const { return center_; }
    void setCenter(QPointF center);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    qreal solid() const { return solid_; }
    void setSolid(qreal solid);
    void paint(QPainter *painter) override;

signals:
    void shadeChanged();

private:
    QColor color_ = Qt::black;
    QPointF center_;
    qreal radius_ = 0;
    qreal solid_ = 0;
};

// One of our symbols (an SVG, black on clear) in `color` (as it is while the
// colour is clear), at the item's size: the tint Qt Quick Controls give an
// icon, without their icon label.
class SymbolImage : public VectorArt {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY symbolChanged)

public:
    using VectorArt::VectorArt;
    QUrl source() const { return source_; }
    void setSource(const QUrl &source);
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

    // The symbol at `url` drawn `size` pixels large in `color`; null when it cannot be read.
    static QImage tinted(const QUrl &url, QSize size, const QColor &color);

signals:
    void symbolChanged();

private:
    QUrl source_;
    QColor color_ = Qt::black;
    QImage drawn; // the last picture, kept while source, colour and size stay
};
