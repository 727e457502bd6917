pragma ComponentBehavior: Bound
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

    // "Готово" is the default action; the list takes Return for its rows.
    Keys.onReturnPressed: view.dismiss()
    Keys.onEnterPressed: view.dismiss()
    // The sheet gives the keyboard to its content once it is open.
    function takeFocus() { list.forceActiveFocus() }

    // The own server whose menu is open: its id and name.
    property string menuRow: ""
    property string menuName: ""
    // The row menu of an own server, at the pointer or, from the keyboard, on the row.
    function openMenu(item, id, name, x, y, fromKeyboard) {
        if (!item.own) return
        list.currentIndex = item.index
        view.menuRow = id
        view.menuName = name
        ownMenu.popup(item, x, y)
        // From the keyboard the first item stands ready for Return.
        ownMenu.currentIndex = fromKeyboard ? 0 : -1
    }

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
                // Disabled shows as such: the tint alone would keep it black.
                opacity: enabled ? 1 : 0.35
                FocusRing { shown: parent.visualFocus }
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
                FocusRing { shown: parent.visualFocus }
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
            // One Tab stop; the arrows walk its rows, Return or Space chooses one.
            // It has the keyboard when the sheet opens.
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: false
            currentIndex: -1
            highlightFollowsCurrentItem: false
            Accessible.role: Accessible.List
            Accessible.name: qsTranslate("Pelno", "Серверы")
            // Until the keys move it, the current row is the selected server.
            property bool walked: false
            onActiveFocusChanged: if (activeFocus && currentIndex < 0) currentIndex = rows.entry()
            onCountChanged: if (!walked || currentIndex < 0 || currentIndex >= count) currentIndex = rows.entry()
            Connections {
                target: rows
                function onDataChanged() { if (!list.walked) list.currentIndex = rows.entry() }
            }
            function move(by) {
                walked = true
                const to = rows.step(currentIndex, by)
                if (to >= 0) { currentIndex = to; positionViewAtIndex(to, ListView.Contain) }
            }
            function activate() {
                const row = currentItem as ServerListRow
                if (row) row.activated()
            }
            function menu() {
                const row = currentItem as ServerListRow
                if (row && row.own) view.openMenu(row, row.rowId, row.text, 24, row.height, true)
            }
            Keys.onUpPressed: move(-1)
            Keys.onDownPressed: move(1)
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Home) { move(-rows.rowCount()); event.accepted = true }
                else if (event.key === Qt.Key_End) { move(rows.rowCount()); event.accepted = true }
                else if (event.key === Qt.Key_PageUp) { move(-8); event.accepted = true }
                else if (event.key === Qt.Key_PageDown) { move(8); event.accepted = true }
                else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    activate(); event.accepted = true
                } else if (event.key === Qt.Key_Menu
                           || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                    menu(); event.accepted = true
                }
            }

            delegate: ServerListRow {
                id: row
                width: ListView.view.width
                primary: view.primary
                secondary: view.secondary
                // A click, Return or Space: a server is chosen, a details link opens its subscription.
                onActivated: {
                    if (row.kind === ServerRows.Kind.Server) view.choose(row.rowId)
                    else if (row.kind === ServerRows.Kind.Details) view.detail = row.subscription
                }
                onMenuRequested: (x, y) => view.openMenu(row, row.rowId, row.text, x, y)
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
                    sourceSize.width: 40
                    sourceSize.height: 40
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
                FocusRing { shown: parent.visualFocus }
            }
        }
    }

    Menu {
        id: ownMenu
        objectName: "ownMenu"
        onClosed: if (view.renaming === "") list.forceActiveFocus()
        MenuItem {
            objectName: "renameItem"
            text: qsTranslate("Pelno", "Переименовать")
            onTriggered: {
                renameDialog.field.text = view.menuName
                view.renaming = view.menuRow
            }
        }
        MenuItem {
            objectName: "removeItem"
            text: qsTranslate("Pelno", "Удалить")
            palette.windowText: Brand.palette.danger
            onTriggered: rows.remove(view.menuRow)
        }
    }

    Dialog {
        id: renameDialog
        readonly property TextField field: contentItem as TextField
        objectName: "renameDialog"
        visible: view.renaming !== ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        width: 300
        title: qsTranslate("Pelno", "Название сервера")
        onClosed: { view.renaming = ""; list.forceActiveFocus() }
        contentItem: TextField {
            objectName: "renameField"
            focus: true
            placeholderText: qsTranslate("Pelno", "Название сервера")
            onAccepted: renameDialog.save()
        }
        function save() {
            rows.rename(view.renaming, renameDialog.field.text)
            view.renaming = ""
        }
        footer: DialogButtonBox {
            Button {
                objectName: "renameCancel"
                text: qsTranslate("Pelno", "Отмена")
                DialogButtonBox.buttonRole: Dialog.RejectRole
            }
            Button {
                objectName: "renameSave"
                text: qsTranslate("Pelno", "Сохранить")
                DialogButtonBox.buttonRole: Dialog.AcceptRole
                onClicked: renameDialog.save()
            }
        }
    }

    Sheet {
        id: addSheet
        objectName: "serversAddSheet"
        open: view.showAdd
        onDismissed: view.showAdd = false
        source: Qt.resolvedUrl("AddView.qml")
        properties: ({ controller: view.controller })
        Connections {
            target: addSheet.content
            function onDismiss() { view.showAdd = false }
        }
    }
    Sheet {
        id: detailSheet
        objectName: "detailSheet"
        source: Qt.resolvedUrl("SubscriptionSheet.qml")
        properties: ({ controller: view.controller, subscription: view.detail })
        // Opened by its properties, so its content is made for the subscription it opens with.
        open: detailSheet.properties.subscription !== ""
        onDismissed: view.detail = ""
        Connections {
            target: detailSheet.content
            function onDismiss() { view.detail = "" }
        }
    }
}
