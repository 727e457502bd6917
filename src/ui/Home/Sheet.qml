import QtQuick
import Pelno

// A modal sheet over the window, sized by its content, which exists only
// while the sheet is open (each opening starts afresh). Closing it any way
// (Escape, the content's own button) reports `dismissed`; the keyboard goes
// back where it was before the sheet opened.
//
// The content is `body`, or the file at `source` made with `properties`
// (read at each opening): a file is read only when its sheet first opens,
// so a window's first frame waits for none of the screens behind its sheets.
// Made of Qt Quick's own items, so the home screen needs no Controls.
FocusScope {
    id: sheet

    property bool open: false
    property Component body
    property url source
    property var properties: ({})
    // The content while open; its signals are for Connections.
    readonly property Item content: loader.item as Item
    // The content as its own type, which may name where the keyboard starts (`takeFocus`).
    readonly property var made: loader.item
    // The loader that holds the content.
    readonly property Loader contentItem: loader
    readonly property bool opened: visible
    signal dismissed()

    // Over everything of the window (the window's content item holds it), later sheets over earlier ones.
    z: 100
    anchors.fill: parent
    visible: open
    Component.onCompleted: {
        if (Window.window) parent = Window.window.contentItem
        make()
    }

    // Where the keyboard was when the sheet opened.
    property Item returnFocusTo: null
    onOpenChanged: {
        if (open) returnFocusTo = Window.activeFocusItem
        make()
        if (open) {
            // The content names where the keyboard starts.
            const made = sheet.made
            if (made && made.takeFocus) made.takeFocus()
            else if (content) content.forceActiveFocus()
            else forceActiveFocus()
        } else {
            if (returnFocusTo) returnFocusTo.forceActiveFocus()
            returnFocusTo = null
        }
    }

    // Tab and Backtab go round the sheet's controls only.
    TabFence {
        item: panel
        active: sheet.visible
    }
    Keys.onEscapePressed: sheet.dismissed()

    // The window behind it dimmed a little, and out of the pointer's reach.
    Rectangle {
        anchors.fill: parent
        color: ControlShades.topShadow
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: loader.width
        height: loader.height
        radius: 12
        color: Brand.palette.windowBackground
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.12)

        Loader {
            id: loader
            focus: true
            active: sheet.open || !sheet.body
            sourceComponent: sheet.body
        }
    }

    // Makes the content from the file on opening and drops it on closing.
    function make() {
        if (body) return
        if (open) loader.setSource(source, properties)
        // setSource, not `source = ""`: Qt 6.4's qmlcachegen crashes on that assignment here.
        else loader.setSource("")
    }
}
