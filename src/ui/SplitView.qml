pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelno

// The split-tunnel page: the mode and the list of networks and names, each
// change stored at once.
Page {
    id: page
    required property Controller controller
    title: qsTranslate("Pelno", "Раздельное туннелирование")

    SplitForm {
        id: split
        model: page.controller.model
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 18
        anchors.bottomMargin: 12
        spacing: 6

        FormSection {
            Accessible.name: qsTranslate("Pelno", "Режим")
            ButtonGroup { id: modes }
            Repeater {
                model: [qsTranslate("Pelno", "Весь трафик через VPN"),
                        qsTranslate("Pelno", "Через VPN только адреса из списка"),
                        qsTranslate("Pelno", "Через VPN всё, кроме списка")]
                delegate: RadioButton {
                    required property int index
                    required property string modelData
                    objectName: "mode" + index
                    text: modelData
                    checked: split.mode === index
                    ButtonGroup.group: modes
                    onClicked: split.mode = index
                }
            }
        }

        Label {
            text: qsTranslate("Pelno", "Список адресов")
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: palette.placeholderText
            Layout.topMargin: 12
            Layout.leftMargin: 10
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumHeight: list.contentHeight + entry.implicitHeight + 12
            radius: 8
            color: Brand.palette.controlBackground
            border.width: 1
            border.color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.08)

            // A list that can hold a thousand entries: only the rows on screen exist.
            ListView {
                id: list
                objectName: "routes"
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: entry.top
                anchors.margins: 1
                clip: true
                model: split.routes
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: Item {
                    id: row
                    required property string modelData
                    width: ListView.view.width
                    implicitHeight: 36
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 6
                        TextEdit {
                            text: row.modelData
                            readOnly: true
                            selectByMouse: true
                            font.family: "monospace"
                            color: palette.windowText
                            Layout.fillWidth: true
                        }
                        ToolButton {
                            objectName: "remove"
                            icon.source: "icons/minus.circle.svg"
                            icon.color: palette.placeholderText
                            display: AbstractButton.IconOnly
                            flat: true
                            ToolTip.visible: hovered
                            ToolTip.text: qsTranslate("Pelno", "Удалить")
                            Accessible.name: qsTranslate("Pelno", "Удалить")
                            onClicked: split.remove(row.modelData)
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        height: 1
                        color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.08)
                    }
                }
            }

            RowLayout {
                id: entry
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 6
                anchors.leftMargin: 12
                TextField {
                    id: draft
                    objectName: "draft"
                    Layout.fillWidth: true
                    text: split.draft
                    placeholderText: qsTranslate("Pelno", "example.com или 10.0.0.0/8")
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    onTextEdited: split.draft = text
                    onAccepted: split.add()
                }
                Button {
                    objectName: "addEntry"
                    // Clicking it leaves the typing in the field.
                    focusPolicy: Qt.TabFocus
                    text: qsTranslate("Pelno", "Добавить")
                    enabled: split.canAdd
                    onClicked: split.add()
                }
            }
        }

        Label {
            objectName: "failure"
            visible: split.failure !== ""
            text: split.failure
            color: Brand.palette.failureText
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 10
        }
        Item { Layout.fillHeight: true }
    }
}
