#pragma once

#include <QPointF>
#include <QString>
#include <array>

// The brand mark: five points in a 100-unit square, y growing downwards. The
// tray icon and the welcome mark both draw a round-capped polyline through
// them with a dot at the last one.
inline constexpr std::array<QPointF, 5> markPoints {
    QPointF(14, 30),
    QPointF(32, 74),
    QPointF(50, 40),
    QPointF(68, 74),
    QPointF(86, 30),
};

// The name shown in window titles, menus and the tray: the build's display
// name, else "Pelno" (the system information's display name).
QString appDisplayName();
