import QtQuick
import Pelno

// A tool tip above the item it is made in, as Fusion's looks: the palette's
// tool-tip colours in a frame with a soft shadow. It is shown over the whole
// window, kept `margins` inside its edges, while `shown`.
Item {
    id: tip

    property string text
    property bool shown: false
    readonly property bool opened: visible
    property font font
    property real margins: 6
    property real padding: 6
    readonly property Item background: frame
    // The item it belongs to: the parent it was made in, whose colours it keeps.
    property Item host: null
    readonly property var colours: host ? host.palette : palette

    function open() { shown = true }
    function close() { shown = false }

    implicitWidth: label.implicitWidth + 2 * padding
    implicitHeight: label.implicitHeight + 2 * padding
    width: implicitWidth
    height: implicitHeight
    visible: shown
    z: 1000

    // Above the host, centred on it, as far inside the window as the margins ask.
    function place() {
        if (!host || !parent) return
        const above = host.mapToItem(parent, (host.width - width) / 2, -height - 3)
        x = Math.max(margins, Math.min(above.x, parent.width - width - margins))
        y = Math.max(margins, Math.min(above.y, parent.height - height - margins))
    }
    onShownChanged: if (shown) place()
    Component.onCompleted: {
        host = parent
        if (Window.window) parent = Window.window.contentItem
        place()
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        color: tip.colours.toolTipBase
        border.color: tip.colours.toolTipText
        Rectangle {
            z: -1
            x: 1
            y: 1
            width: parent.width
            height: parent.height
            color: tip.colours.shadow
            opacity: 0.5
        }
    }
    Text {
        id: label
        x: tip.padding
        y: tip.padding
        width: tip.width - 2 * tip.padding
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.colours.toolTipText
    }
}
