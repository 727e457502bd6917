#pragma once

#include <QPainterPath>

// The outline of the drawn mark at a size: the polyline stroked 11 units wide
// with round caps and joins, and a dot of radius 10 on the last point, as one
// filled path. A filled outline takes a gradient, which a stroke cannot.
QPainterPath brandMarkOutline(qreal size);
