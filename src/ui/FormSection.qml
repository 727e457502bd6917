import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelno

// One group of a settings form: an optional header, rows on a rounded card,
// an optional footer.
ColumnLayout {
    id: section
    property string title
    property string footer
    default property alias rows: card.data

    Layout.fillWidth: true
    spacing: 6

    Label {
        visible: section.title !== ""
        text: section.title
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: palette.placeholderText
        Layout.leftMargin: 10
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 12
        radius: 8
        color: Brand.palette.controlBackground
        border.width: 1
        border.color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.08)
        ColumnLayout {
            id: card
            anchors.fill: parent
            anchors.margins: 6
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 6
        }
    }
    Label {
        visible: section.footer !== ""
        text: section.footer
        font.pixelSize: 12
        color: palette.placeholderText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
    }
}
