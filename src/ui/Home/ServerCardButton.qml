pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pelno

// The card of the selected server; the whole rounded rectangle is the button.
Clickable {
    id: card

    required property ServerCard server
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.55)
    readonly property bool badgeExpiring: server.badgeTone === Badge.Tone.Expiring
    readonly property color badgeColor: badgeExpiring ? Brand.palette.warning : Brand.palette.danger

    padding: 14
    implicitHeight: content.implicitHeight + topPadding + bottomPadding
    implicitWidth: content.implicitWidth + leftPadding + rightPadding
    Accessible.name: server.name + ", " + server.proto

    FocusRing { shown: card.visualFocus; radius: 19; z: 1 }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Brand.palette.controlBackground
        border.width: 1
        border.color: Qt.rgba(card.primary.r, card.primary.g, card.primary.b, 0.06)
    }

    RowLayout {
        id: content
        x: card.leftPadding
        y: card.topPadding
        width: card.availableWidth
        height: card.availableHeight
        spacing: 14

        Rectangle {
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42
            radius: 21
            color: Brand.palette.softFill
            Text {
                anchors.centerIn: parent
                visible: card.server.selected
                text: card.server.flag
                font.pixelSize: 26
                color: card.primary
            }
            // The full-width plus sign, drawn: few fonts carry it.
            Repeater {
                model: card.server.selected ? 0 : 2
                Rectangle {
                    required property int index
                    anchors.centerIn: parent
                    width: index === 0 ? 18 : 2.5
                    height: index === 0 ? 2.5 : 18
                    radius: 1.25
                    color: card.primary
                }
            }
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                objectName: "cardName"
                Layout.fillWidth: true
                text: card.server.name
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: card.primary
                elide: Text.ElideRight
            }
            Text {
                objectName: "cardProto"
                Layout.fillWidth: true
                text: card.server.proto
                font.pixelSize: 12
                color: card.secondary
                elide: Text.ElideRight
            }
        }

        Rectangle {
            visible: card.server.badgeTone !== Badge.Tone.None
            implicitWidth: badge.implicitWidth + 16
            implicitHeight: badge.implicitHeight + 8
            radius: height / 2
            color: Qt.rgba(card.badgeColor.r, card.badgeColor.g, card.badgeColor.b, card.badgeExpiring ? 0.15 : 0.12)
            Text {
                id: badge
                objectName: "badge"
                x: 8
                y: 4
                text: card.server.badgeText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: card.badgeColor
            }
        }

        SymbolImage {
            Layout.preferredWidth: 14
            Layout.preferredHeight: 18
            source: Qt.resolvedUrl("../icons/chevron.up.chevron.down.svg")
            color: Brand.palette.tertiaryLabel
        }
    }
}
