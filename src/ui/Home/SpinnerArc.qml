import QtQuick
import Pelno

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

    // Painted once; turning it only turns its texture.
    StrokedArc {
        id: arc
        anchors.fill: parent
        color: spinner.color
        lineWidth: 6
        startAngle: -90
        sweepAngle: 360 * 0.28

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
