import QtQuick
import Pelno

// The green glow behind the connect button; fades in when made, as each time
// `shown` turns on after.
RadialShade {
    id: glow

    property bool shown: false
    property bool made: false

    Component.onCompleted: made = true
    opacity: shown && made ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
    center: Qt.point(width * 0.5, height * 0.36)
    radius: 320
    color: Qt.rgba(Brand.palette.brandGreen.r, Brand.palette.brandGreen.g, Brand.palette.brandGreen.b, 0.22)
}
