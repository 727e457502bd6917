import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Pelno

// A push button that looks like the Fusion one without loading a Controls
// style, so a window that shows only these reaches its first frame sooner.
// Space presses it, Return and Enter too, as the other buttons here.
T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 4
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
        implicitWidth: 80
        implicitHeight: 24
        control: control
        highlighted: control.highlighted
        visible: !control.flat || control.down || control.checked || control.highlighted || control.visualFocus
                 || (enabled && control.hovered)
    }
}
