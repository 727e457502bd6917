import QtQuick
import Pelno

// A push or tool button's face as Fusion draws it: a fill from the palette's
// button colour with a gentle vertical gradient (flat while pressed or
// checked), a 1 px outline and a light line inside it.
Rectangle {
    id: panel

    required property Clickable control
    property bool highlighted: false
    readonly property bool lit: enabled && control.hovered
    readonly property color fill: ControlShades.button(control.palette.button, control.palette.highlight,
                                                       highlighted, control.down, lit)

    color: ControlShades.button(control.palette.button, control.palette.highlight, highlighted,
                                control.down || control.checked, lit)
    gradient: control.down || control.checked ? null : shade
    radius: 2
    border.color: ControlShades.outline(control.palette.window, control.palette.highlight,
                                        highlighted || control.visualFocus, control.enabled)

    Gradient {
        id: shade
        GradientStop { position: 0; color: ControlShades.gradientStart(panel.fill) }
        GradientStop { position: 1; color: ControlShades.gradientStop(panel.fill) }
    }

    Rectangle {
        x: 1
        y: 1
        width: parent.width - 2
        height: parent.height - 2
        border.color: ControlShades.innerContrastLine
        color: "transparent"
        radius: 2
    }
}
