import QtQuick
import QtTest
import Pelno

// The test case itself is never shown: the screens go into this item.
Item {
    id: root
    width: 500
    height: 700

    TestCase {
        id: test
        name: "SplitView"
        when: windowShown

        Component {
            id: page
            SplitView { controller: world.controller; anchors.fill: parent }
        }

        function type(text) {
            for (let i = 0; i < text.length; ++i) keyClick(text[i])
        }
        function init() {
            world.setLanguage("ru")
            screens.reset()
        }

        function test_entriesRoundTrip() {
            screens.setOptions({ killSwitch: true })
            const view = createTemporaryObject(page, root)
            waitForRendering(view)
            const list = findChild(view, "routes")
            const draft = findChild(view, "draft")
            const add = findChild(view, "addEntry")
            verify(!add.enabled)

            draft.forceActiveFocus()
            type("  Example.COM ")
            verify(add.enabled)
            keyClick(Qt.Key_Return)
            compare(screens.options().routes, ["example.com"])
            compare(draft.text, "")

            type("user@example.com")
            mouseClick(add)
            const failure = findChild(view, "failure")
            verify(failure.visible)
            compare(failure.text, "Нужен домен, IPv4-адрес или сеть вида 10.0.0.0/8.")
            compare(draft.text, "user@example.com")
            compare(screens.options().routes, ["example.com"])

            draft.selectAll()
            type("10.1.2.3/8")
            keyClick(Qt.Key_Return)
            verify(!failure.visible)
            compare(screens.options().routes, ["example.com", "10.0.0.0/8"])
            tryCompare(list, "count", 2)

            mouseClick(findChild(view, "mode2"))
            compare(screens.options().split, 2)
            compare(screens.options().killSwitch, false)

            list.positionViewAtBeginning()
            const first = list.itemAtIndex(0)
            mouseClick(findChild(first, "remove"))
            compare(screens.options().routes, ["10.0.0.0/8"])
        }
    }
}
