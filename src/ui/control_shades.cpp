#include "ui/control_shades.h"

#include <algorithm>

namespace {

// a and b mixed channel by channel, a weighing `percent`.
QColor merged(const QColor &a, const QColor &b, int percent)
{
    QColor result = a;
    result.setRed(a.red() * percent / 100 + b.red() * (100 - percent) / 100);
    result.setGreen(a.green() * percent / 100 + b.green() * (100 - percent) / 100);
    result.setBlue(a.blue() * percent / 100 + b.blue() * (100 - percent) / 100);
    return result;
}

QColor highlightedOutline(const QColor &highlight)
{
    QColor outline = highlight.darker(125);
    if (outline.value() > 160) outline.setHsl(outline.hue(), outline.saturation(), 160);
    return outline;
}

} // namespace

QColor ControlShades::innerContrastLine()
{
    return QColor(255, 255, 255, 30);
}

QColor ControlShades::topShadow()
{
    return QColor(0, 0, 0, 18);
}

QColor ControlShades::button(
    const QColor &button, const QColor &highlight, bool highlighted, bool down, bool hovered)
{
    const int grey = qGray(button.rgb());
    QColor fill = button.lighter(100 + std::max(1, (180 - grey) / 6));
    fill.setHsv(fill.hue(), int(fill.saturation() * 0.75), fill.value());
    if (highlighted) fill = merged(fill, highlightedOutline(highlight).lighter(130), 90);
    if (!hovered) fill = fill.darker(104);
    if (down) fill = fill.darker(110);
    return fill;
}

QColor ControlShades::outline(const QColor &window, const QColor &highlight, bool highlighted, bool enabled)
{
    const QColor dark = enabled && highlighted ? highlightedOutline(highlight) : window.darker(140);
    return enabled ? dark : dark.lighter(115);
}

QColor ControlShades::gradientStart(const QColor &base)
{
    return base.lighter(124);
}

QColor ControlShades::gradientStop(const QColor &base)
{
    return base.lighter(102);
}
