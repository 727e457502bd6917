import QtQuick
import QtTest
import Pelno

// The test case itself is never shown: the screens go into this item.
Item {
    id: root
    width: 460
    height: 400

    TestCase {
        id: test
        name: "AddView"
        when: windowShown

        Component {
            id: sheet
            AddView { controller: world.controller }
        }
        SignalSpy { id: dismissed; signalName: "dismiss" }

        function init() {
            world.setLanguage("ru")
            screens.reset()
            dismissed.clear()
        }
        function open(properties) {
            const view = createTemporaryObject(sheet, root, properties)
            verify(view)
            dismissed.target = view
            return view
        }

        function type(text) {
            for (let i = 0; i < text.length; ++i) keyClick(text[i])
        }

        function test_pasteWithAnEmptyClipboardLeavesTheFieldEmpty() {
            screens.setClipboard("")
            const view = open({ start: AddView.Paste })
            compare(findChild(view, "editor").text, "")
            verify(!findChild(view, "addButton").enabled)
        }

        function test_pasteTakesTheClipboardAndAddingClosesTheSheet() {
            screens.setClipboard(screens.ownConfig(1))
            const view = open({ start: AddView.Paste })
            compare(findChild(view, "editor").text, screens.ownConfig(1))
            const add = findChild(view, "addButton")
            verify(add.enabled)
        mouseClick(add)
            tryCompare(dismissed, "count", 1)
            compare(screens.ownNames(), ["Мой сервер"])
        }

        function test_theButtonPastesOverTheText() {
            const view = open({})
            findChild(view, "editor").forceActiveFocus()
            type("typed")
            compare(findChild(view, "editor").text, "typed")
            screens.setClipboard("vpn://pasted")
            mouseClick(findChild(view, "pasteButton"))
            compare(findChild(view, "editor").text, "vpn://pasted")
        }

        function test_aFailureStaysUnderTheFieldAndLeavesTheStore() {
            const view = open({})
            findChild(view, "editor").text = "not a profile"
            mouseClick(findChild(view, "addButton"))
            const failure = findChild(view, "failure")
            tryVerify(() => failure.visible)
            verify(failure.text.length > 0)
            compare(world.controller.model.message, "")
            compare(dismissed.count, 0)
            compare(screens.ownNames(), [])
        }

        function test_anIncomingTextHasNoPasteOrFileButtons() {
            const view = open({ incoming: { text: screens.ownConfig(2), name: "office" } })
            verify(!findChild(view, "pasteButton").visible)
            verify(!findChild(view, "fileButton").visible)
            compare(findChild(view, "editor").text, screens.ownConfig(2))
            mouseClick(findChild(view, "addButton"))
            tryCompare(dismissed, "count", 1)
            compare(screens.ownNames(), ["office"])
        }

        function test_shiftReturnBreaksLinesAndReturnAdds() {
            const view = open({})
            const editor = findChild(view, "editor")
            editor.forceActiveFocus()
            editor.insert(0, screens.ownConfig(4))
            editor.cursorPosition = editor.length
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(editor.text, screens.ownConfig(4) + "\n")
            compare(dismissed.count, 0)
            keyClick(Qt.Key_Return)
            tryCompare(dismissed, "count", 1)
            compare(editor.text, screens.ownConfig(4) + "\n") // Return broke no line
        }

        function test_aHandedOverTextHasTheFocusOnAdd() {
            const view = open({ incoming: { text: screens.ownConfig(5), name: "handed" } })
            const add = findChild(view, "addButton")
            tryVerify(() => add.activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(dismissed, "count", 1)
            compare(screens.ownNames(), ["handed"])
        }

        function test_returnOnAFocusedButtonPressesThatButton() {
            const view = open({})
            findChild(view, "editor").text = screens.ownConfig(6)
            findChild(view, "cancelButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryCompare(dismissed, "count", 1)
            compare(screens.ownNames(), []) // cancelled, not added
        }

        function test_whiteSpaceOnlyKeepsAddDisabled() {
            const view = open({})
            findChild(view, "editor").text = "  \n\t\n "
            verify(!findChild(view, "addButton").enabled)
        }
    }
}
