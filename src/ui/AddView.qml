import QtQuick
import QtQuick.Controls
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
        else if (start === AddView.File) filePicker.pick()
        takeFocus()
    }
    // A handed-over text is ready to add: Return or Space adds it.
    function takeFocus() {
        if (incoming) addButton.forceActiveFocus()
        else editor.forceActiveFocus()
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
                    focus: !view.incoming
                    text: sheet.text
                    onTextChanged: sheet.text = text
                    font.family: "monospace"
                    font.pixelSize: 13
                    wrapMode: TextEdit.WrapAnywhere
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    padding: 6
                    background: null
                    selectByMouse: true
                    // Tab leaves the editor (a configuration has no tabs to type);
                    // Return adds; Shift+Return breaks the line.
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                            event.accepted = true
                            const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                            editor.nextItemInFocusChain(forward).forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                            return
                        }
                        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
                        event.accepted = true
                        if (event.modifiers & Qt.ShiftModifier) {
                            editor.remove(editor.selectionStart, editor.selectionEnd)
                            editor.insert(editor.cursorPosition, "\n")
                        } else {
                            sheet.add()
                        }
                    }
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
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    FocusRing { shown: parent.visualFocus }
                    text: qsTranslate("Pelno", "Вставить из буфера")
                    icon.source: "icons/doc.on.clipboard.svg"
                    // Our symbols are black: tinted like the text, light or dark.
                    icon.color: palette.buttonText
                    // Room on both sides of the text: Fusion leaves little after it.
                    leftPadding: 10
                    rightPadding: 12
                    spacing: 6
                    onClicked: sheet.paste()
                }
                Button {
                    objectName: "fileButton"
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    FocusRing { shown: parent.visualFocus }
                    text: qsTranslate("Pelno", "Открыть файл…")
                    icon.source: "icons/folder.svg"
                    icon.color: palette.buttonText
                    // Room on both sides of the text: Fusion leaves little after it.
                    leftPadding: 10
                    rightPadding: 12
                    spacing: 6
                    onClicked: filePicker.pick()
                }
            }
            TextEdit {
                objectName: "failure"
                visible: sheet.failure !== ""
                Layout.fillWidth: true
                text: sheet.failure
                color: Brand.palette.failureText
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
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing { shown: parent.visualFocus }
                text: qsTranslate("Pelno", "Отмена")
                onClicked: view.dismiss()
            }
            Button {
                id: addButton
                objectName: "addButton"
                focus: !!view.incoming
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing { shown: parent.visualFocus }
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
    // "Добавить" is the default action: Return adds from anywhere in the
    // sheet but a focused button, which Return presses (see each button).
    Keys.onReturnPressed: sheet.add()
    Keys.onEnterPressed: sheet.add()

    FilePicker {
        id: filePicker
        window: view.Window.window
        onChosen: files => sheet.addFiles(files)
    }
}
