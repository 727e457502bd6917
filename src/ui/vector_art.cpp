/*
 * Draws gradients, arcs and tinted symbols as Qt Quick items. The setters pass through change(),
 * which asks for a repaint only on a real difference, and paint() then builds the picture afresh
 * from the current fields and the item's size. DiagonalFill leaves the shape to its subclasses
 * through outline(). SymbolImage alone keeps its rendered picture between paints, and drops it
 * when the source or colour changes.
 */
#include "ui/vector_art.h"

#include "ui/brand_mark.h"

#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlContext>
#include <QQuickWindow>
#include <QRadialGradient>
#include <algorithm>

VectorArt::VectorArt(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    // Every paint() gets an antialiasing painter.
    setAntialiasing(true);
}

void DiagonalFill::setStartColor(const QColor &color)
{
    if (change(start, color)) emit colorsChanged();
}

void DiagonalFill::setEndColor(const QColor &color)
{
    if (change(end, color)) emit colorsChanged();
}

void DiagonalFill::paint(QPainter *painter)
{
    // The gradient runs over the item's whole rectangle, not over the bounds of the outline.
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter->fillPath(outline(), gradient);
}

QPainterPath BrandMarkArt::outline() const
{
    return brandMarkOutline(width());
}

void GradientRing::setThickness(qreal thickness)
{
    if (change(thickness_, thickness)) emit thicknessChanged();
}

QPainterPath GradientRing::outline() const
{
    QPainterPath ring;
    // Odd-even filling leaves out what lies within both ellipses. In an item 100 wide and high
    // with a thickness of 10, the inner ellipse is 80 across and becomes the hole.
    ring.setFillRule(Qt::OddEvenFill);
    const QRectF outer = boundingRect();
    ring.addEllipse(outer);
    ring.addEllipse(outer.adjusted(thickness_, thickness_, -thickness_, -thickness_));
    return ring;
}

void StrokedArc::setColor(const QColor &color)
{
    if (change(color_, color)) emit arcChanged();
}

void StrokedArc::setLineWidth(qreal width)
{
    if (change(lineWidth_, width)) emit arcChanged();
}

void StrokedArc::setStartAngle(qreal angle)
{
    if (change(startAngle_, angle)) emit arcChanged();
}

void StrokedArc::setSweepAngle(qreal angle)
{
    if (change(sweepAngle_, angle)) emit arcChanged();
}

void StrokedArc::paint(QPainter *painter)
{
    // Centred on the item, the line's outer edge on the item's shorter side.
    const qreal diameter = std::min(width(), height()) - lineWidth_;
    // The pen reaches half its width to either side of the path. For an item of 40 by 60 and a
    // line of 4, the diameter is 36 and the box starts at (2, 12), so the stroke spans 0 to 40
    // across.
    const QRectF box(QPointF(width() - diameter, height() - diameter) / 2, QSizeF(diameter, diameter));
    QPainterPath arc;
    // QPainterPath counts angles counter-clockwise.
    arc.arcMoveTo(box, -startAngle_);
    // Both angles are negated: a start of -90 and a sweep of 90 run from twelve to three o'clock.
    // Without arcMoveTo() first, a line would lead in from the origin.
    arc.arcTo(box, -startAngle_, -sweepAngle_);
    painter->strokePath(arc, QPen(color_, lineWidth_, Qt::SolidLine, Qt::RoundCap));
}

void PowerGlyph::setColor(const QColor &color)
{
    if (change(color_, color)) emit colorChanged();
}

void PowerGlyph::paint(QPainter *painter)
{
    const qreal s = width();
    // The ring round (0.5, 0.54) with a radius of 0.36, open 70 degrees at the
    // top; the bar from 0.08 down to 0.48.
    const qreal r = s * 0.36;
    const QRectF box(s / 2 - r, s * 0.54 - r, 2 * r, 2 * r);
    QPainterPath symbol;
    // From 55 degrees the arc runs 290 clockwise to -235, which is 125; the gap from 55 to 125 is
    // centred on the top at 90.
    symbol.arcMoveTo(box, 55);
    symbol.arcTo(box, 55, -290);
    // Starts a separate subpath, so no line joins the ring's end to the bar.
    symbol.moveTo(s / 2, s * 0.08);
    symbol.lineTo(s / 2, s * 0.48);
    painter->strokePath(symbol, QPen(color_, s * 0.1, Qt::SolidLine, Qt::RoundCap));
}

void RadialShade::setColor(const QColor &color)
{
    if (change(color_, color)) emit shadeChanged();
}

void RadialShade::setCenter(QPointF center)
{
    if (change(center_, center)) emit shadeChanged();
}

void RadialShade::setRadius(qreal radius)
{
    if (change(radius_, radius)) emit shadeChanged();
}

void RadialShade::setSolid(qreal solid)
{
    // Clamped before the comparison, so setting 1.7 while the value is 1 neither repaints nor
    // signals.
    if (change(solid_, std::clamp<qreal>(solid, 0, 1))) emit shadeChanged();
}

void RadialShade::paint(QPainter *painter)
{
    if (radius_ <= 0) return;
    QRadialGradient gradient(center_, radius_);
    gradient.setColorAt(0, color_);
    // With a radius of 50 and a solid part of 0.4, the full colour reaches 20 from the centre and
    // fades out by 50.
    if (solid_ > 0) gradient.setColorAt(solid_, color_);
    gradient.setColorAt(1, Qt::transparent);
    painter->fillRect(boundingRect(), gradient);
}

void SymbolImage::setSource(const QUrl &source)
{
    if (!change(source_, source)) return;
    // A null image never matches the non-empty size paint() compares it with, so the next paint
    // renders the symbol again.
    drawn = QImage();
    emit symbolChanged();
}

void SymbolImage::setColor(const QColor &color)
{
    if (!change(color_, color)) return;
    drawn = QImage();
    emit symbolChanged();
}

QImage SymbolImage::tinted(const QUrl &url, QSize size, const QColor &color)
{
    // QImageReader knows resources by a leading colon: "qrc:/a.svg" is read as ":/a.svg".
    const QString path = url.scheme() == QLatin1String("qrc") ? u':' + url.path() : url.toLocalFile();
    QImageReader reader(path);
    // Must be set before read(), so an SVG is rendered at this size and not scaled as pixels
    // afterwards.
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull() || color.alpha() == 0) return image;
    image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn takes the colour from the fill and multiplies its alpha by the image's, so smooth
    // edges stay smooth and clear pixels stay clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

void SymbolImage::paint(QPainter *painter)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Device pixels: an item of 24 by 24 at a ratio of 1.5 gets a picture of 36 by 36.
    const QSize size = (boundingRect().size() * ratio).toSize();
    if (source_.isEmpty() || size.isEmpty()) return;
    // Also catches a move to a screen with another ratio. After a failed read the picture stays
    // null, so each paint tries again.
    if (drawn.size() != size) {
        // A relative address is read from where the item's own file is, as Image reads it.
        const QQmlContext *context = qmlContext(this);
        drawn
            = tinted(source_.isRelative() && context ? context->resolvedUrl(source_) : source_, size, color_);
    }
    painter->drawImage(boundingRect(), drawn);
}
