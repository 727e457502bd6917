#include "ui/brand_face.h"

#include "app/brand.h"

QString BrandFace::appDisplayName() const
{
    return ::appDisplayName();
}

QList<QPointF> BrandFace::markPoints() const
{
    return QList<QPointF>(::markPoints.begin(), ::markPoints.end());
}
