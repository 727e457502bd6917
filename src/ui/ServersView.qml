import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.impl
import Pelno
import "Home"

// The server list sheet: every server grouped by origin. Pressing a server
// hands its id to `choose`; own servers can be renamed and removed.
Item {
    id: view

    required property Controller controller
    signal choose(string id)
    signal dismiss()

    property bool showAdd: false
    property string renaming: ""
    property string detail: ""
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.55)

    implicitWidth: 420
    implicitHeight: 520

    ServerRows { id: rows; controller: view.controller }

    // "Готово" is the default action.
    Keys.onReturnPressed: view.dismiss()
    Keys.onEnterPressed: view.dismiss()
    Component.onCompleted: forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 12
            Text {
                text: qsTranslate("Pelno", "Серверы")
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: view.primary
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                objectName: "refreshing"
                visible: rows.busy
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            ToolButton {
                objectName: "refreshButton"
                icon.source: "icons/arrow.clockwise.svg"
                icon.color: view.primary
                icon.width: 20
                icon.height: 20
                enabled: rows.canRefresh
                Accessible.name: qsTranslate("Pelno", "Обновить подписки")
                ToolTip.visible: hovered
                ToolTip.text: qsTranslate("Pelno", "Обновить подписки")
                onClicked: rows.refreshAll()
            }
            ToolButton {
                objectName: "addButton"
                icon.source: "icons/plus.svg"
                icon.color: view.primary
                icon.width: 20
                icon.height: 20
                Accessible.name: qsTranslate("Pelno", "Добавить")
                ToolTip.visible: hovered
                ToolTip.text: qsTranslate("Pelno", "Добавить сервер")
                onClicked: view.showAdd = true
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(view.primary.r, view.primary.g, view.primary.b, 0.1) }

        ListView {
            id: list
            objectName: "serverList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: rows
            topMargin: 8
            bottomMargin: 8
            ScrollBar.vertical: ScrollBar {}

            delegate: Loader {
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
                width: ListView.view.width
                sourceComponent: [header, server, none, details][row.kind]
            }

            Column {
                objectName: "emptyList"
                anchors.centerIn: parent
                visible: rows.empty
                width: parent.width - 64
                spacing: 8
                IconImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40
                    height: 40
                    sourceSize: Qt.size(40, 40)
                    source: "icons/server.rack.svg"
                    color: view.secondary
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTranslate("Pelno", "Серверов пока нет")
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: view.primary
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: qsTranslate("Pelno", "Добавьте ссылку подписки, ключ vpn:// или файл .conf.")
                    font.pixelSize: 12
                    color: view.secondary
                }
            }
        }

        SheetBar {
            Button {
                objectName: "doneButton"
                text: qsTranslate("Pelno", "Готово")
                highlighted: true
                onClicked: view.dismiss()
            }
        }
    }

    Component {
        id: header
        Text {
            text: parent.text
            leftPadding: 20
            topPadding: parent.index === 0 ? 4 : 14
            bottomPadding: 4
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: view.secondary
        }
    }
    Component {
        id: none
        Text {
            text: parent.text
            leftPadding: 20
            topPadding: 6
            bottomPadding: 6
            font.pixelSize: 14
            color: view.secondary
        }
    }
    Component {
        id: details
        Item {
            implicitHeight: link.implicitHeight + 8
            Text {
                id: link
                objectName: "detailsLink"
                x: 20
                y: 4
                text: parent.parent.text
                font.pixelSize: 12
                color: Brand.palette.accent
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.detail = link.parent.parent.subscription
                }
            }
        }
    }
    Component {
        id: server
        ItemDelegate {
            id: item
            readonly property Item row: parent
            objectName: "server:" + row.rowId
            enabled: row.usable
            leftPadding: 16
            rightPadding: 16
            topPadding: 5
            bottomPadding: 5
            Accessible.name: row.flag + " " + row.text
            Accessible.selected: row.selected
            onClicked: view.choose(row.rowId)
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
                        sourceSize: Qt.size(12, 12)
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
                    color: item.row.usable ? view.primary : view.secondary
                }
                Text { text: item.row.proto; font.pixelSize: 12; color: Brand.palette.accent }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                enabled: item.row.own
                onTapped: ownMenu.popup()
            }
            Menu {
                id: ownMenu
                objectName: "ownMenu"
                MenuItem {
                    objectName: "renameItem"
                    text: qsTranslate("Pelno", "Переименовать")
                    onTriggered: {
                        renameField.text = item.row.text
                        view.renaming = item.row.rowId
                    }
                }
                MenuItem {
                    objectName: "removeItem"
                    text: qsTranslate("Pelno", "Удалить")
                    palette.windowText: "#e0403a"
                    onTriggered: rows.remove(item.row.rowId)
                }
            }
        }
    }

    Dialog {
        id: renameDialog
        objectName: "renameDialog"
        visible: view.renaming !== ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 300
        title: qsTranslate("Pelno", "Название сервера")
        onClosed: view.renaming = ""
        contentItem: TextField {
            id: renameField
            objectName: "renameField"
            placeholderText: qsTranslate("Pelno", "Название сервера")
            onAccepted: renameDialog.save()
        }
        function save() {
            rows.rename(view.renaming, renameField.text)
            view.renaming = ""
        }
        footer: DialogButtonBox {
            Button {
                objectName: "renameCancel"
                text: qsTranslate("Pelno", "Отмена")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "renameSave"
                text: qsTranslate("Pelno", "Сохранить")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: renameDialog.save()
            }
        }
    }

    Sheet {
        objectName: "serversAddSheet"
        open: view.showAdd
        onDismissed: view.showAdd = false
        body: Component {
            AddView {
                controller: view.controller
                onDismiss: view.showAdd = false
            }
        }
    }
    Sheet {
        objectName: "detailSheet"
        open: view.detail !== ""
        onDismissed: view.detail = ""
        body: Component {
            ColumnLayout {
                width: 460
                height: 560
                spacing: 0
                Keys.onReturnPressed: view.detail = ""
                Keys.onEnterPressed: view.detail = ""
                Component.onCompleted: forceActiveFocus()
                SubscriptionView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    controller: view.controller
                    subscription: view.detail
                    onDismiss: view.detail = ""
                }
                SheetBar {
                    Button {
                        objectName: "doneButton"
                        text: qsTranslate("Pelno", "Готово")
                        highlighted: true
                        onClicked: view.detail = ""
                    }
                }
            }
        }
    }
}
