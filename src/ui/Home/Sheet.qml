import QtQuick
import QtQuick.Controls
import Pelno

// A modal sheet over the window, sized by its content. Closing it any way
// (Escape, a click outside) reports `dismissed`.
Popup {
    id: sheet

    property bool open: false
    default property alias content: holder.data
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 0
    visible: open
    closePolicy: Popup.CloseOnEscape
    onClosed: if (open) dismissed()

    background: Rectangle {
        radius: 12
        color: Brand.palette.windowBackground
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.12)
    }
    contentItem: Item {
        id: holder
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
