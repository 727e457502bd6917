/*
 * Answers colour queries from two sources. Brand colours are read by name from a JSON table in the
 * resources and kept in function statics, while system colours are looked up in the application
 * palette at each call. An event filter on the application turns a palette change into changed(),
 * so bindings read the second kind again.
 */
#include "ui/palette.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>

namespace {

QPalette current()
{
    return QGuiApplication::palette();
}

// A colour of the table in the resources, by its name.
QColor named(QLatin1StringView name)
{
    // Parsed once, on the first call. If the file does not open or holds no JSON object, the table
    // is empty and a lookup gives an invalid QColor.
    static const QJsonObject table = [] {
        QFile file(QStringLiteral(":/qt/qml/Pelno/colors.json"));
        if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return QColor(table.value(name).toString());
}

} // namespace

Palette::Palette(QObject *parent)
    : QObject(parent)
{
    if (qApp) qApp->installEventFilter(this);
}

QColor Palette::accent()
{
    static const QColor colour = named(QLatin1StringView("AccentColor"));
    return colour;
}

QColor Palette::danger()
{
    static const QColor colour = named(QLatin1StringView("DangerColor"));
    return colour;
}

QColor Palette::failureText()
{
    static const QColor colour = named(QLatin1StringView("FailureTextColor"));
    return colour;
}

QColor Palette::destructive()
{
    static const QColor colour = named(QLatin1StringView("DestructiveColor"));
    return colour;
}

QColor Palette::warning()
{
    static const QColor colour = named(QLatin1StringView("WarningColor"));
    return colour;
}

QColor Palette::windowBackground() const
{
    return current().color(QPalette::Window);
}

QColor Palette::controlBackground() const
{
    return current().color(QPalette::Base);
}

QColor Palette::tertiaryLabel() const
{
    return current().color(QPalette::PlaceholderText);
}

QColor Palette::softFill() const
{
    QColor colour = current().color(QPalette::WindowText);
    // Text colour at 8 % opacity, so the tint follows a switch between light and dark.
    colour.setAlphaF(0.08f);
    return colour;
}

QColor Palette::welcomeBackground() const
{
    return dark() ? QColor::fromRgbF(0.02f, 0.13f, 0.09f) : QColor(Qt::white);
}

bool Palette::dark() const
{
    return isDark(current());
}

bool Palette::isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255: 127 still counts as dark, 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

bool Palette::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application also sees events of other objects, hence the test of `watched`.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) emit changed();
    return QObject::eventFilter(watched, event);
}
