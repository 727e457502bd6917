import QtQuick
import Pelno

// The big round button: on shows the brand ring and glow, busy the turning arc.
Clickable {
    id: button

    property bool on: false
    property bool busy: false
    // Down under a held kill switch: pressing it disconnects, which lifts the switch.
    property bool held: false
    readonly property real radius: width / 2
    readonly property color secondary: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.55)
    // The shadow's softness, its reach from the centre and its colour.
    property real shadowBlur: on ? 28 : 12
    readonly property real shadowReach: radius + shadowBlur
    readonly property color shadowTint: on ? Qt.rgba(Brand.palette.brandGreen.r, Brand.palette.brandGreen.g, Brand.palette.brandGreen.b, 0.4)
                                           : Qt.rgba(0, 0, 0, 0.08)
    Behavior on shadowBlur { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }

    implicitWidth: 184
    implicitHeight: 184
    hoverEnabled: true
    Accessible.name: on || held ? qsTranslate("Pelno", "Отключить") : qsTranslate("Pelno", "Подключить")
    opacity: enabled ? 1 : 0.6

    // Only the circle takes clicks.
    containmentMask: QtObject {
        function contains(point: point): bool {
            const dx = point.x - button.radius
            const dy = point.y - button.radius
            return dx * dx + dy * dy <= button.radius * button.radius
        }
    }

    FocusRing {
        shown: button.visualFocus
        inset: -4
        radius: width / 2
        z: 1
    }

    Item {
        anchors.fill: parent
        // The shadow, drawn as a soft disc behind the button.
        RadialShade {
            x: button.radius - button.shadowReach
            y: button.radius - button.shadowReach + (button.on ? 0 : 4)
            width: button.shadowReach * 2
            height: button.shadowReach * 2
            center: Qt.point(button.shadowReach, button.shadowReach)
            radius: button.shadowReach
            solid: Math.max(0, (button.radius - button.shadowBlur) / button.shadowReach)
            color: button.shadowTint
        }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: button.on ? Qt.rgba(Brand.palette.accent.r, Brand.palette.accent.g, Brand.palette.accent.b, 0.16) : Brand.palette.controlBackground
            Behavior on color { ColorAnimation { duration: 350; easing.type: Easing.InOutQuad } }
        }

        // The ring inside the circle's edge: filled between two circles, so it
        // can carry the brand gradient.
        GradientRing {
            anchors.fill: parent
            thickness: 6
            startColor: button.on ? Brand.palette.brandGreen : Brand.palette.tertiaryLabel
            endColor: button.on ? Brand.palette.accent : Brand.palette.tertiaryLabel
            opacity: button.busy ? 0.25 : 1
            Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
        }

        SpinnerArc {
            objectName: "spinner"
            anchors.fill: parent
            active: button.busy
            color: Brand.palette.accent
            opacity: button.busy ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
        }
    }

    Item {
        anchors.fill: parent
        PowerSymbol {
            anchors.centerIn: parent
            size: 60
            color: button.on || button.busy || button.held ? Brand.palette.accent : button.secondary
            Behavior on color { ColorAnimation { duration: 350; easing.type: Easing.InOutQuad } }
        }
    }
}
