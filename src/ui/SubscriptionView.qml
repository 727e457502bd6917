pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelno

// One subscription: whether and until when it can be used, its devices,
// traffic and servers, where it comes from, with refresh and removal. Closes
// itself when the subscription is gone.
Item {
    id: view

    required property Controller controller
    property string subscription
    signal dismiss()

    property bool confirmRemoval: false
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.55)
    readonly property color danger: Brand.palette.danger

    SubscriptionDetails {
        id: details
        model: view.controller.model
        subscription: view.subscription
        onRemoved: view.dismiss()
    }

    // A grouped section: rows on a rounded background, an optional header and footer.
    component Section: ColumnLayout {
        id: section
        property string header: ""
        property string footer: ""
        default property alias rows: body.data
        spacing: 4
        Layout.fillWidth: true
        Text {
            visible: section.header !== ""
            text: section.header
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: view.secondary
            leftPadding: 12
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: body.implicitHeight + 12
            radius: 10
            color: Brand.palette.controlBackground
            ColumnLayout {
                id: body
                anchors.fill: parent
                anchors.margins: 6
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 0
            }
        }
        Text {
            objectName: section.objectName + "Footer"
            visible: section.footer !== ""
            Layout.fillWidth: true
            text: section.footer
            font.pixelSize: 11
            color: view.secondary
            wrapMode: Text.Wrap
            leftPadding: 12
            rightPadding: 12
        }
    }
    component Row: RowLayout {
        property string label
        property string value
        property color valueColor: view.secondary
        property bool strong: false
        Layout.fillWidth: true
        Layout.minimumHeight: 30
        spacing: 12
        Text { text: parent.label; font.pixelSize: 14; color: view.primary }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "value"
            text: parent.value
            font.pixelSize: 14
            font.weight: parent.strong ? Font.DemiBold : Font.Normal
            color: parent.valueColor
        }
    }

    ColumnLayout {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        Text {
            objectName: "title"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 14
            text: details.title
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: view.primary
        }
    }

    ScrollView {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: parent.width
            spacing: 18

            Section {
                objectName: "stateSection"
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 4
                footer: details.footer
                Row {
                    objectName: "stateRow"
                    label: qsTranslate("Pelno", "Состояние")
                    value: details.state
                    valueColor: details.active ? Brand.palette.accent : view.danger
                    strong: true
                }
                Row {
                    objectName: "validityRow"
                    visible: details.validityLabel !== ""
                    label: details.validityLabel
                    value: details.validity
                }
                Row {
                    objectName: "remainingRow"
                    visible: details.remaining !== ""
                    label: qsTranslate("Pelno", "Осталось")
                    value: details.remaining
                }
                Row {
                    objectName: "devicesRow"
                    visible: details.devices !== ""
                    label: qsTranslate("Pelno", "Устройства")
                    value: details.devices
                }
                Row {
                    objectName: "trafficRow"
                    visible: details.traffic !== ""
                    label: qsTranslate("Pelno", "Трафик")
                    value: details.traffic
                }
            }

            Section {
                objectName: "serversSection"
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                header: qsTranslate("Pelno", "Серверы")
                Text {
                    objectName: "emptyServers"
                    visible: details.servers.length === 0
                    Layout.minimumHeight: 30
                    verticalAlignment: Text.AlignVCenter
                    text: qsTranslate("Pelno", "Список пуст")
                    font.pixelSize: 14
                    color: view.secondary
                }
                Repeater {
                    model: details.servers
                    RowLayout {
                        id: server
                        required property var modelData
                        Layout.minimumHeight: 30
                        spacing: 12
                        Text { text: server.modelData.flag; font.pixelSize: 16 }
                        Text { text: server.modelData.name; font.pixelSize: 14; color: view.primary }
                    }
                }
            }

            Section {
                objectName: "sourceSection"
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                footer: details.message
                Row {
                    objectName: "sourceRow"
                    label: qsTranslate("Pelno", "Источник")
                    value: details.source
                }
                Row {
                    objectName: "refreshedRow"
                    label: qsTranslate("Pelno", "Обновлено")
                    value: details.refreshed
                }
                ItemDelegate {
                    objectName: "refreshNow"
                    Layout.fillWidth: true
                    Layout.leftMargin: -12
                    Layout.rightMargin: -12
                    leftPadding: 12
                    rightPadding: 12
                    enabled: !details.busy
                    onClicked: details.refreshNow()
                    contentItem: RowLayout {
                        Text {
                            text: qsTranslate("Pelno", "Обновить сейчас")
                            font.pixelSize: 14
                            color: Brand.palette.accent
                            opacity: details.busy ? 0.5 : 1
                        }
                        Item { Layout.fillWidth: true }
                        BusyIndicator {
                            visible: details.busy
                            running: visible
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                        }
                    }
                }
            }

            Button {
                id: removeButton
                objectName: "removeSubscription"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 16
                text: qsTranslate("Pelno", "Удалить подписку")
                onClicked: view.confirmRemoval = true
                implicitHeight: 34
                contentItem: Text {
                    text: removeButton.text
                    color: "white"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 8
                    color: removeButton.down ? Qt.darker(view.danger, 1.2) : view.danger
                }
            }
        }
    }

    Dialog {
        id: removal
        objectName: "removalDialog"
        visible: view.confirmRemoval
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTranslate("Pelno", "Удалить подписку?")
        onClosed: view.confirmRemoval = false
        footer: DialogButtonBox {
            Button {
                objectName: "removalCancel"
                text: qsTranslate("Pelno", "Отмена")
                DialogButtonBox.buttonRole: Dialog.RejectRole
            }
            Button {
                objectName: "removalConfirm"
                text: qsTranslate("Pelno", "Удалить")
                palette.buttonText: view.danger
                DialogButtonBox.buttonRole: Dialog.DestructiveRole
                onClicked: { removal.close(); details.remove() }
            }
        }
    }
}
