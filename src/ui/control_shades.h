#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The colours of a push button's panel as Qt's Fusion style mixes them from
// the palette, for the main window's own buttons: they look like the Fusion
// buttons of the other windows without the window loading that style.
class ControlShades : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The light line just inside a panel's border.
    Q_PROPERTY(QColor innerContrastLine READ innerContrastLine CONSTANT)
    // What a modal popup lays over the window behind it.
    Q_PROPERTY(QColor topShadow READ topShadow CONSTANT)

public:
    using QObject::QObject;

    static QColor innerContrastLine();
    static QColor topShadow();
    // The panel's fill from the palette's button and highlight colours.
    Q_INVOKABLE static QColor button(
        const QColor &button, const QColor &highlight, bool highlighted, bool down, bool hovered);
    // The panel's border: darker than the window, the highlight's shade when highlighted.
    Q_INVOKABLE static QColor outline(
        const QColor &window, const QColor &highlight, bool highlighted, bool enabled);
    // The ends of the gentle vertical gradient over a fill.
    Q_INVOKABLE static QColor gradientStart(const QColor &base);
    Q_INVOKABLE static QColor gradientStop(const QColor &base);
};
