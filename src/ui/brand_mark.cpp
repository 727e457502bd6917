#include "ui/brand_mark.h"

#include "app/brand.h"

#include <QPainterPath>
#include <QPainterPathStroker>

QString brandMarkOutline(qreal size)
{
    const qreal s = size / 100;
    QPainterPath line;
    line.moveTo(markPoints.front() * s);
    for (std::size_t i = 1; i < markPoints.size(); ++i)
        line.lineTo(markPoints[i] * s);
    QPainterPathStroker stroker;
    stroker.setWidth(11 * s);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath mark = stroker.createStroke(line);
    mark.addEllipse(markPoints.back() * s, 10 * s, 10 * s);
    mark = mark.simplified();

    QString svg;
    const auto number = [](qreal v) { return QString::number(v, 'f', 2); };
    for (int i = 0; i < mark.elementCount(); ++i) {
        const QPainterPath::Element e = mark.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            svg += QStringLiteral("M%1 %2 ").arg(number(e.x), number(e.y));
            break;
        case QPainterPath::LineToElement:
            svg += QStringLiteral("L%1 %2 ").arg(number(e.x), number(e.y));
            break;
        case QPainterPath::CurveToElement: {
            const auto c2 = mark.elementAt(i + 1), end = mark.elementAt(i + 2);
            svg += QStringLiteral("C%1 %2 %3 %4 %5 %6 ")
                       .arg(number(e.x), number(e.y), number(c2.x), number(c2.y), number(end.x),
                           number(end.y));
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return svg.trimmed();
}

void BrandMarkGeometry::setSize(qreal size)
{
    if (qFuzzyCompare(size_, size)) return;
    size_ = size;
    outline_ = brandMarkOutline(size);
    emit changed();
}
