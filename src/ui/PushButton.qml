import QtQuick
import Pelno

// A push button that looks like the Fusion one without loading a Controls
// style, so a window that shows only these reaches its first frame sooner.
Clickable {
    id: control

    implicitWidth: Math.max(face.implicitWidth, label.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(face.implicitHeight, label.implicitHeight + topPadding + bottomPadding)
    padding: 4
    spacing: 6

    PanelFace {
        id: face
        anchors.fill: parent
        implicitWidth: 80
        implicitHeight: 24
        control: control
        highlighted: control.highlighted
        visible: !control.flat || control.down || control.checked || control.highlighted || control.visualFocus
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
}
