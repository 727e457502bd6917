import QtQuick
import QtQuick.Controls
import Pelno

// Placeholder until the settings screen lands.
Item {
    id: root

    required property Controller controller

    Label {
        anchors.centerIn: parent
        text: Brand.appDisplayName
    }
}
