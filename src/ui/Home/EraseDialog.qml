import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelno

// Asks before the unreadable data is erased. `shown` opens it; closing it any
// way reports `dismissed`.
Item {
    id: erase

    required property Model model
    property bool shown: false
    // The width of the window it is centred in.
    property real windowWidth: 0
    signal dismissed()

    Dialog {
        id: eraseDialog
        objectName: "eraseDialog"
        visible: erase.shown
        anchors.centerIn: Overlay.overlay
        modal: true
        width: Math.min(erase.windowWidth - 48, 380)
        title: qsTranslate("Pelno", "Удалить сохранённые данные?")
        onClosed: erase.dismissed()
        contentItem: ColumnLayout {
            Label {
                Layout.fillWidth: true
                text: qsTranslate("Pelno", "Подписки, свои серверы и ключи устройства будут удалены с этого устройства. Подписки нужно будет добавить заново по ссылке.")
                wrapMode: Text.Wrap
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "eraseCancel"
                text: qsTranslate("Pelno", "Отмена")
                DialogButtonBox.buttonRole: Dialog.RejectRole
            }
            Button {
                objectName: "eraseConfirm"
                text: qsTranslate("Pelno", "Удалить")
                palette.buttonText: Brand.palette.destructive
                DialogButtonBox.buttonRole: Dialog.DestructiveRole
                onClicked: { erase.model.erase(); eraseDialog.close() }
            }
        }
    }
}
