import QtQuick
import QtQuick.Shapes

// A turning arc over the connect button's ring while a change is under way.
// It keeps turning half a second after it stops being active, while it fades.
Item {
    id: spinner

    property bool active: false
    property color color: "#21b07c"
    property bool lingering: false
    // Whether the arc is being turned now.
    readonly property bool turning: turn.running

    onActiveChanged: {
        if (active) {
            lingering = true
            stopLater.stop()
        } else {
            stopLater.restart()
        }
    }

    Timer {
        id: stopLater
        interval: 500
        onTriggered: spinner.lingering = spinner.active
    }

    Shape {
        id: arc
        anchors.fill: parent
        layer.enabled: true; layer.samples: 4; layer.smooth: true
        antialiasing: true
        ShapePath {
            fillColor: "transparent"
            strokeColor: spinner.color
            strokeWidth: 6
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: arc.width / 2
                centerY: arc.height / 2
                radiusX: Math.min(arc.width, arc.height) / 2 - 3
                radiusY: radiusX
                startAngle: -90
                sweepAngle: 360 * 0.28
            }
        }

        RotationAnimator on rotation {
            id: turn
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            // Hidden and minimised windows draw nothing, so nothing needs to turn.
            running: (spinner.active || spinner.lingering) && spinner.visible
                     && spinner.Window.window !== null && spinner.Window.window.visible
                     && spinner.Window.window.visibility !== Window.Minimized
        }
    }
}
