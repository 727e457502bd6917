import QtQuick
import QtQuick.Templates as T
import Pelno

// A modal sheet over the window, sized by its content, which exists only
// while the sheet is open (each opening starts afresh). Closing it any way
// (Escape, the content's own button) reports `dismissed`.
//
// The content is `body`, or the file at `source` made with `properties`
// (read at each opening): a file is read only when its sheet first opens,
// so a window's first frame waits for none of the screens behind its sheets.
T.Popup {
    id: sheet

    property bool open: false
    property Component body
    property url source
    property var properties: ({})
    // The content while open; its signals are for Connections.
    readonly property Item content: (contentItem as Loader)?.item as Item ?? null
    signal dismissed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // Keys go to the sheet's content while it is up; Tab stays inside it.
    focus: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 0
    visible: open
    closePolicy: T.Popup.CloseOnEscape
    onClosed: if (open) dismissed()
    // The content names where the keyboard starts; the popup itself would keep it otherwise.
    onOpened: {
        const content = contentItem.item
        if (content && content.takeFocus) content.takeFocus()
        else if (content) content.forceActiveFocus()
    }

    // The window behind it dimmed a little, as under Fusion's popups.
    T.Overlay.modal: Rectangle { color: ControlShades.topShadow }
    background: Rectangle {
        radius: 12
        color: Brand.palette.windowBackground
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.12)
    }
    // Makes the content from the file on opening and drops it on closing.
    function make() {
        const loader = contentItem as Loader
        if (body || !loader) return
        if (open) loader.setSource(source, properties)
        // setSource, not `source = ""`: Qt 6.4's qmlcachegen crashes on that assignment here.
        else loader.setSource("")
    }
    contentItem: Loader {
        focus: true
        active: sheet.open || !sheet.body
        sourceComponent: sheet.body
        Component.onCompleted: sheet.make()
        Connections {
            target: sheet
            function onOpenChanged() { sheet.make() }
        }
    }
}
