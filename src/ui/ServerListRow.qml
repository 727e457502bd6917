import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Pelno

// A row of the server list: the roles of `ServerRows` and the item of the
// row's kind, which reads the row through its parent. A click, Return or
// Space comes out as `activated`, a right-click or long press on an own
// server as `menuRequested`.
Loader {
    id: row
    required property int index
    required property int kind
    required property string rowId
    required property string text
    required property string proto
    required property string flag
    required property bool usable
    required property bool selected
    required property bool own
    required property string subscription
    property color primary
    property color secondary
    signal activated()
    signal menuRequested(real x, real y)

    sourceComponent: row.kind === ServerRows.Kind.Header ? header
                   : row.kind === ServerRows.Kind.None ? none
                   : row.kind === ServerRows.Kind.Details ? details : server

    Component {
        id: header
        Text {
            id: headerRow
            readonly property ServerListRow row: parent as ServerListRow
            text: headerRow.row.text
            leftPadding: 20
            topPadding: headerRow.row.index === 0 ? 4 : 14
            bottomPadding: 4
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: headerRow.row.secondary
        }
    }
    Component {
        id: none
        Text {
            id: noneRow
            readonly property ServerListRow row: parent as ServerListRow
            text: noneRow.row.text
            leftPadding: 20
            topPadding: 6
            bottomPadding: 6
            font.pixelSize: 14
            color: noneRow.row.secondary
        }
    }
    Component {
        id: details
        Item {
            id: detailsRow
            readonly property ServerListRow row: parent as ServerListRow
            implicitHeight: link.implicitHeight + 8
            function activate() { detailsRow.row.activated() }
            Text {
                id: link
                objectName: "detailsLink"
                x: 20
                y: 4
                text: detailsRow.row.text
                font.pixelSize: 12
                color: Brand.palette.accent
                Accessible.role: Accessible.Link
                Accessible.name: text
                Accessible.onPressAction: detailsRow.activate()
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: detailsRow.activate()
                }
                FocusRing { shown: detailsRow.row.ListView.isCurrentItem && detailsRow.row.ListView.view.activeFocus; radius: 4 }
            }
        }
    }
    Component {
        id: server
        ItemDelegate {
            id: item
            readonly property ServerListRow row: parent as ServerListRow
            objectName: "server:" + item.row.rowId
            enabled: item.row.usable
            // The list holds the keyboard; this row shows when it is the list's current one.
            focusPolicy: Qt.NoFocus
            leftPadding: 16
            rightPadding: 16
            topPadding: 5
            bottomPadding: 5
            Accessible.name: item.row.flag + " " + item.row.text
            Accessible.selected: item.row.selected
            onClicked: item.row.activated()
            // A long press opens the menu instead of choosing the row.
            onPressAndHold: item.row.menuRequested(pressX, pressY)
            FocusRing {
                shown: item.row.ListView.isCurrentItem && item.row.ListView.view.activeFocus
                inset: 2
                anchors.leftMargin: 8
                anchors.rightMargin: 8
            }
            contentItem: RowLayout {
                spacing: 10
                // "checkmark.circle.fill" for the saved selection, "circle" otherwise.
                Rectangle {
                    Accessible.ignored: true
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    radius: 9
                    color: item.row.selected ? Brand.palette.accent : "transparent"
                    border.width: item.row.selected ? 0 : 1.5
                    border.color: Brand.palette.tertiaryLabel
                    IconImage {
                        anchors.centerIn: parent
                        visible: item.row.selected
                        width: 12
                        height: 12
                        sourceSize.width: 12
                        sourceSize.height: 12
                        source: "icons/checkmark.svg"
                        color: "white"
                    }
                }
                Text { text: item.row.flag; font.pixelSize: 20 }
                Text {
                    objectName: "name"
                    Layout.fillWidth: true
                    text: item.row.text
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: item.row.usable ? item.row.primary : item.row.secondary
                }
                Text { text: item.row.proto; font.pixelSize: 12; color: Brand.palette.accent }
            }
            // Takes the right button's press itself: left to the sheet, a press
            // that no item accepts would reach the window's overlay.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                enabled: item.row.own
                onClicked: mouse => item.row.menuRequested(mouse.x, mouse.y)
            }
        }
    }
}
