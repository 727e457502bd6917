import QtQuick
import Pelno

// The main window: one per process, opened again by raising it.
// Its first screen is made of Qt Quick's own items, so it shows without
// loading Qt Quick Controls; the sheets' screens load them when they open.
Window {
    id: window

    required property Controller controller

    // The shell answers it with the settings window, as it does the tray's.
    signal openSettings()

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
        onOpenSettings: window.openSettings()
    }
    FileDrop { controller: window.controller }
}
