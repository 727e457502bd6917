import QtQuick
import QtQuick.Controls
import Pelno

// The settings window: one per process, opened from the tray or with Ctrl+,.
ApplicationWindow {
    id: window

    required property Controller controller

    title: Brand.appDisplayName
    width: 500
    height: 640
    minimumWidth: 460
    minimumHeight: 480
    palette.highlight: Brand.palette.accent
    color: Brand.palette.windowBackground

    SettingsView {
        anchors.fill: parent
        controller: window.controller
    }
}
