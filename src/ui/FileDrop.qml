import QtQuick
import Pelno

// Configuration files, key files, QR code images and links dropped onto the
// window open the add sheet prefilled, as an opened file does; several files
// are added at once.
DropArea {
    id: area
    required property Controller controller
    anchors.fill: parent

    DropTarget {
        id: target
        model: area.controller.model
    }
    // Files opened with the program are read the same way.
    Connections {
        target: area.controller.model
        function onFilesOffered(files) { target.drop(files, "") }
    }

    onEntered: drag => drag.accepted = target.accepts(drag.urls, drag.hasText ? drag.text : "")
    onDropped: drop => {
        target.drop(drop.urls, drop.hasText ? drop.text : "")
        drop.acceptProposedAction()
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 6
        visible: area.containsDrag
        color: "transparent"
        radius: 12
        border.width: 2
        border.color: Brand.palette.accent
    }
}
