import QtQuick
import Pelno

// How to enable the tunnel service, with its command on a line of its own and
// selectable, so it can be copied into a terminal. Plain text items: a rich
// text document would cost the window's first frame several times as much.
Column {
    id: approval

    readonly property string command: "sudo systemctl enable --now pelno-tunneld"
    readonly property string plain: Texts.format(qsTranslate("Pelno", "Для подключения нужна служба туннеля %@. Включите её: sudo systemctl enable --now pelno-tunneld"),
                                                 [Brand.appDisplayName])
    // The whole text as one line reads it.
    readonly property string text: plain
    // What comes before the command; the command alone when a translation moves it elsewhere.
    readonly property string lead: {
        const at = plain.lastIndexOf(command)
        return at < 0 ? plain : plain.slice(0, at).trim()
    }
    property font font
    font.pixelSize: 13
    property color color: palette.windowText

    Text {
        width: approval.width
        visible: text !== ""
        text: approval.lead
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: approval.font
        color: approval.color
    }
    TextInput {
        objectName: "approvalCommand"
        width: approval.width
        visible: approval.plain.indexOf(approval.command) >= 0
        text: approval.command
        readOnly: true
        selectByMouse: true
        horizontalAlignment: TextInput.AlignHCenter
        font: approval.font
        color: approval.color
        selectionColor: palette.highlight
        selectedTextColor: palette.highlightedText
    }
}
