import QtQuick
import Pelno

// How to enable the tunnel service, with its command on a line of its own and
// selectable, so it can be copied into a terminal.
TextEdit {
    id: approval

    readonly property string command: "sudo systemctl enable --now pelno-tunneld"
    readonly property string plain: Texts.format(qsTranslate("Pelno", "Для подключения нужна служба туннеля %@. Включите её: sudo systemctl enable --now pelno-tunneld"),
                                                 [Brand.appDisplayName])

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    text: escaped(plain).replace(" " + escaped(command), "<br>" + escaped(command))
    textFormat: TextEdit.RichText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    horizontalAlignment: TextEdit.AlignHCenter
    font.pixelSize: 13
    color: palette.windowText
}
