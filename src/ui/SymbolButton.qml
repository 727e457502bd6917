pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Pelno

// A toolbar button with a symbol, as Fusion's tool button looks: its face
// shows only while hovered, pressed, checked or focused. `tip` is shown
// above it while the pointer is on it. Space, Return and Enter press it.
T.ToolButton {
    id: control

    property string tip

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 6
    icon.width: 16
    icon.height: 16

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.palette.buttonText
    }
    background: PanelFace {
        implicitWidth: 20
        implicitHeight: 20
        control: control
        highlighted: control.highlighted
        visible: control.down || control.checked || control.highlighted || control.visualFocus
                 || (enabled && control.hovered)
    }

    // Made on the first hover: most starts show no tip.
    property HoverTip shownTip: null
    onHoveredChanged: if (hovered && !shownTip && tip !== "") shownTip = tipMaker.createObject(control)
    Component {
        id: tipMaker
        HoverTip {
            objectName: "tip"
            text: control.tip
            visible: control.hovered && text !== ""
        }
    }
}
