pragma Singleton
import QtQuick

// Stand-in until the shell's palette arrives.
QtObject {
    readonly property color accent: "#1f9d74"
    readonly property color brandGreen: Qt.rgba(0.16, 0.84, 0.64, 1)
    readonly property color controlBackground: "#ffffff"
    readonly property color windowBackground: "#ececec"
    readonly property color welcomeBackground: "#ffffff"
    readonly property color secondaryText: "#6e6e73"
    readonly property color red: "#d70015"
}
