#include "ui/brand_mark.h"

#include "app/brand.h"

#include <QPainterPathStroker>

QPainterPath brandMarkOutline(qreal size)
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
    // One outline without overlaps: the stroke and the dot may wind opposite ways.
    return mark.simplified();
}
