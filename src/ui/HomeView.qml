import QtQuick
import QtQuick.Controls
import Pelno

// Placeholder until the home screen lands: the VPN's one-line status.
Item {
    id: root

    required property Controller controller

    Label {
        objectName: "status"
        anchors.centerIn: parent
        text: root.controller.vpn.statusText
    }
}
