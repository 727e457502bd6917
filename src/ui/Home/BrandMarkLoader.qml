import QtQuick
import Pelno

// The brand mark of the welcome screen, loaded by name.
Loader {
    property real size: 56
    width: size
    height: size
    Component.onCompleted: setSource(Qt.resolvedUrl("../BrandMark.qml"), { size: size })
}
