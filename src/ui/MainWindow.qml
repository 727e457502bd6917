import QtQuick
import QtQuick.Controls
import Pelno

// The main window: one per process, opened again by raising it.
ApplicationWindow {
    id: window

    required property Controller controller

    title: Brand.appDisplayName
    width: 420
    height: 640
    minimumWidth: 380
    minimumHeight: 560
    palette.highlight: Brand.palette.accent
    color: Brand.palette.windowBackground

    HomeView {
        anchors.fill: parent
        controller: window.controller
    }
}
