import QtQuick
import QtQuick.Shapes
import Pelno

// The green glow behind the connect button; fades in when made, as each time
// `shown` turns on after.
Shape {
    id: glow

    property bool shown: false
    property bool made: false

    Component.onCompleted: made = true
    opacity: shown && made ? 1 : 0
    visible: opacity > 0
    layer.enabled: true; layer.samples: 4
    Behavior on opacity { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
    ShapePath {
        strokeColor: "transparent"
        fillGradient: RadialGradient {
            centerX: glow.width * 0.5; centerY: glow.height * 0.36; centerRadius: 320
            focalX: centerX; focalY: centerY; focalRadius: 0
            GradientStop { position: 0; color: Qt.rgba(Brand.palette.brandGreen.r, Brand.palette.brandGreen.g, Brand.palette.brandGreen.b, 0.22) }
            GradientStop { position: 1; color: "transparent" }
        }
        startX: 0; startY: 0
        PathLine { x: glow.width; y: 0 }
        PathLine { x: glow.width; y: glow.height }
        PathLine { x: 0; y: glow.height }
        PathLine { x: 0; y: 0 }
    }
}
