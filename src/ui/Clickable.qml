import QtQuick

// What every button of the main window does, on Qt Quick's own items, so
// that its first screen needs no Controls: the left mouse button pressed and
// released inside it clicks it, and so do Space, Return and Enter while it
// has the keyboard. The keyboard comes by Tab only (a click does not take
// it), so whenever it has it, the focus is shown (`visualFocus`).
Item {
    id: control

    property string text
    property font font
    // The symbol beside the text: one of ours (see SymbolImage), its colour
    // (none: drawn as it is, black) and size.
    readonly property Symbol icon: Symbol {}
    component Symbol: QtObject {
        property url source
        property color color
        property real width: 16
        property real height: 16
    }
    property bool checkable: false
    property bool checked: false
    property bool highlighted: false
    property bool flat: false
    property bool hoverEnabled: hints.useHoverEffects
    readonly property var hints: Qt.styleHints
    // Pressed by the mouse or Space; a test or a caller may set it too.
    property bool down: pressed
    readonly property bool pressed: mouse.pressed || spaceHeld
    readonly property bool hovered: hoverEnabled && mouse.containsMouse
    readonly property bool visualFocus: activeFocus
    property bool spaceHeld: false

    property real padding: 0
    property real horizontalPadding: padding
    property real verticalPadding: padding
    property real leftPadding: horizontalPadding
    property real rightPadding: horizontalPadding
    property real topPadding: verticalPadding
    property real bottomPadding: verticalPadding
    property real spacing: 0
    readonly property real availableWidth: Math.max(0, width - leftPadding - rightPadding)
    readonly property real availableHeight: Math.max(0, height - topPadding - bottomPadding)

    signal clicked()

    function click() {
        if (checkable) checked = !checked
        clicked()
    }

    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checkable: checkable
    Accessible.checked: checked
    Accessible.onPressAction: click()

    onEnabledChanged: if (!enabled) spaceHeld = false
    onActiveFocusChanged: if (!activeFocus) spaceHeld = false
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            spaceHeld = true
            event.accepted = true
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            click()
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if (event.key !== Qt.Key_Space || event.isAutoRepeat) return
        event.accepted = true
        if (!spaceHeld) return
        spaceHeld = false
        click()
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: control.hoverEnabled
        acceptedButtons: Qt.LeftButton
        containmentMask: control.containmentMask
        onClicked: control.click()
    }
}
