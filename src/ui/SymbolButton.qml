pragma ComponentBehavior: Bound
import QtQuick
import Pelno

// A toolbar button with a symbol, as Fusion's tool button looks: its face
// shows only while hovered, pressed, checked or focused. `tip` is shown
// above it while the pointer is on it.
Clickable {
    id: control

    property string tip

    implicitWidth: Math.max(face.implicitWidth, label.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(face.implicitHeight, label.implicitHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 6

    PanelFace {
        id: face
        anchors.fill: parent
        implicitWidth: 20
        implicitHeight: 20
        control: control
        highlighted: control.highlighted
        visible: control.down || control.checked || control.highlighted || control.visualFocus
                 || (enabled && control.hovered)
    }
    ButtonLabel {
        id: label
        control: control
        x: control.leftPadding
        y: control.topPadding
        width: control.availableWidth
        height: control.availableHeight
    }

    // Made on the first hover: most starts show no tip.
    property HoverTip shownTip: null
    onHoveredChanged: if (hovered && !shownTip && tip !== "") shownTip = tipMaker.createObject(control)
    Component {
        id: tipMaker
        HoverTip {
            objectName: "tip"
            text: control.tip
            shown: control.hovered && text !== ""
        }
    }
}
