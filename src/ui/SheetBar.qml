import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The bottom bar of a sheet: a divider, then the actions at the right edge.
ColumnLayout {
    default property alias actions: row.data
    spacing: 0
    Layout.fillWidth: true

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.12)
    }
    RowLayout {
        id: row
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 10
        Item { Layout.fillWidth: true }
    }
}
