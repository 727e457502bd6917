import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Pelno

// The sheet for adding servers: a subscription link, an AmneziaVPN key or
// the text of a configuration, typed, pasted, opened from files (several at
// once, QR code images too) or handed over by the system.
Item {
    id: view

    enum Start { None, Paste, File }

    required property Controller controller
    // An offer handed over by the system ({ text, name }); without it the
    // paste and file buttons are shown.
    property var incoming: null
    property int start: AddView.None
    // The sheet asks to be closed.
    signal dismiss()

    implicitWidth: 460
    implicitHeight: Math.max(340, content.implicitHeight)

    AddSheet {
        id: sheet
        model: view.controller.model
        incomingName: view.incoming ? view.incoming.name : ""
        onDone: view.dismiss()
    }

    Component.onCompleted: {
        if (incoming && sheet.text === "") sheet.text = incoming.text
        if (start === AddView.Paste && sheet.text === "") sheet.paste()
        else if (start === AddView.File) fileDialog.open()
        editor.forceActiveFocus()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            spacing: 10
            enabled: !sheet.working

            Label {
                text: qsTranslate("Pelno", "Добавить сервер")
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 150
                background: Rectangle {
                    color: Brand.palette.controlBackground
                    radius: 8
                    border.width: 1
                    border.color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.12)
                }
                TextArea {
                    id: editor
                    objectName: "editor"
                    text: sheet.text
                    onTextChanged: sheet.text = text
                    font.family: "monospace"
                    font.pixelSize: 13
                    wrapMode: TextEdit.WrapAnywhere
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    padding: 6
                    background: null
                    selectByMouse: true
                }
            }
            Label {
                text: qsTranslate("Pelno", "URL подписки, ключ или файл конфигурации")
                font.pixelSize: 12
                color: palette.placeholderText
            }
            RowLayout {
                visible: !view.incoming
                spacing: 10
                Button {
                    objectName: "pasteButton"
                    text: qsTranslate("Pelno", "Вставить из буфера")
                    icon.source: "icons/doc.on.clipboard.svg"
                    onClicked: sheet.paste()
                }
                Button {
                    objectName: "fileButton"
                    text: qsTranslate("Pelno", "Открыть файл…")
                    icon.source: "icons/folder.svg"
                    onClicked: fileDialog.open()
                }
            }
            TextEdit {
                objectName: "failure"
                visible: sheet.failure !== ""
                Layout.fillWidth: true
                text: sheet.failure
                color: "#e0302a"
                font.pixelSize: 12
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
            }
        }

        SheetBar {
            BusyIndicator {
                objectName: "progress"
                visible: sheet.working
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
            Button {
                objectName: "cancelButton"
                text: qsTranslate("Pelno", "Отмена")
                onClicked: view.dismiss()
            }
            Button {
                objectName: "addButton"
                text: qsTranslate("Pelno", "Добавить")
                highlighted: true
                enabled: sheet.canAdd
                onClicked: sheet.add()
            }
        }
    }

    // Only while the sheet is on screen: the window has other uses for these keys.
    Shortcut {
        sequence: "Escape"
        enabled: view.visible
        onActivated: view.dismiss()
    }
    // "Добавить" is the default action: Return adds, except inside the
    // editor, whose lines it breaks; Ctrl+Return adds from there too.
    Shortcut {
        sequences: ["Return", "Enter", "Ctrl+Return", "Ctrl+Enter"]
        enabled: view.visible
        onActivated: sheet.add()
    }

    FileDialog {
        id: fileDialog
        title: qsTranslate("Pelno", "Открыть файл…")
        fileMode: FileDialog.OpenFiles
        nameFilters: [qsTranslate("Pelno", "Конфигурации, ключи и QR-коды (*.conf *.txt *.vpn *.png *.jpg *.jpeg)"),
                      qsTranslate("Pelno", "Все файлы (*)")]
        onAccepted: sheet.addFiles(selectedFiles)
    }
}
