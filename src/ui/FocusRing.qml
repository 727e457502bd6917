import QtQuick
import Pelno

// Where the keyboard is: a ring in the accent colour just outside the
// control it belongs to, shown while `shown` (the control's visualFocus).
Rectangle {
    property bool shown: false
    property real inset: -3
    anchors.fill: parent
    anchors.margins: inset
    visible: shown
    color: "transparent"
    radius: 6
    border.width: 2
    border.color: Brand.palette.accent
    Accessible.ignored: true
}
