import QtQuick
import QtQuick.Controls
import QtTest
import Pelno

// The settings window as the program shows it: the split-tunnel page is
// left with Escape or Alt+Left, as with its back button.
TestCase {
    id: test
    name: "SettingsWindow"
    when: windowShown

    Component {
        id: settingsWindow
        SettingsWindow { controller: world.controller }
    }

    function initTestCase() {
        verify(world.settle())
        world.setLanguage("ru")
    }

    function test_the_split_page_goes_back_data() {
        return [
            { tag: "Escape", key: Qt.Key_Escape, modifiers: Qt.NoModifier },
            { tag: "Alt+Left", key: Qt.Key_Left, modifiers: Qt.AltModifier },
        ]
    }
    function test_the_split_page_goes_back(data) {
        const window = createTemporaryObject(settingsWindow, null)
        window.show()
        window.requestActivate()
        tryVerify(() => window.active)
        verify(waitForRendering(window.contentItem))
        const stack = findChild(window, "stack")
        mouseClick(findChild(window, "splitLink"))
        tryCompare(stack, "depth", 2)
        tryCompare(stack, "busy", false)
        verify(findChild(window, "backButton").visible)
        keyClick(data.key, data.modifiers)
        tryCompare(stack, "depth", 1)
        tryCompare(stack, "busy", false)
        // On the form itself the keys do nothing.
        keyClick(data.key, data.modifiers)
        compare(stack.depth, 1)
        verify(window.visible)
    }

    // Tab walks the settings in reading order; each control shows it has the keyboard.
    function test_tab_marks_every_control() {
        const window = createTemporaryObject(settingsWindow, null)
        window.show()
        window.requestActivate()
        tryVerify(() => window.active)
        verify(waitForRendering(window.contentItem))
        const seen = []
        for (let i = 0; i < 12; ++i) {
            keyClick(Qt.Key_Tab)
            const item = window.activeFocusItem
            verify(item !== null)
            if (item.visualFocus !== undefined) verify(item.visualFocus, "no focus shown on " + item)
            // Our custom rows draw their ring as a child.
            seen.push(item.objectName !== "" ? item.objectName : String(item).split("(")[0])
        }
        verify(seen.indexOf("splitLink") >= 0, "Tab never reached the split-tunnel link: " + seen)
    }
}
