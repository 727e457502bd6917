import QtQuick
import QtQuick.Controls.Fusion as Fusion
import QtTest
import Pelno

// The main window's own buttons against the Fusion ones they stand in for:
// the same pixels in every state, light and dark, and the same keys.
Item {
    id: root
    width: 300
    height: 120

    // A dark desktop's colours, as the screenshots' dark palette.
    Item {
        id: dark
        anchors.fill: parent
        palette.window: "#2b2b2b"
        palette.windowText: "#eeeeee"
        palette.button: "#3a3a3a"
        palette.buttonText: "#eeeeee"
        palette.highlight: "#0a84ff"
        palette.mid: "#303030"
        palette.disabled.button: "#333333"
        palette.disabled.buttonText: "#808080"
        palette.disabled.window: "#2b2b2b"
    }
    Item { id: light; anchors.fill: parent }

    Component { id: fusionButton; Fusion.Button { x: 10; y: 10; text: "Готово" } }
    Component { id: pushButton; PushButton { x: 10; y: 10; text: "Готово" } }
    Component {
        id: fusionToolButton
        Fusion.ToolButton { x: 10; y: 10; icon.source: "qrc:/qt/qml/Pelno/icons/plus.svg"; icon.width: 20; icon.height: 20 }
    }
    Component {
        id: symbolButton
        SymbolButton { x: 10; y: 10; icon.source: "qrc:/qt/qml/Pelno/icons/plus.svg"; icon.width: 20; icon.height: 20 }
    }

    Component { id: tipHost; Item { x: 60; y: 60; width: 40; height: 30 } }
    Component { id: fusionTip; Fusion.ToolTip {} }
    Component { id: hoverTip; HoverTip {} }

    TestCase {
        name: "Controls"
        when: windowShown

        // Puts the button into the state; false when the state did not take.
        function arrange(button, state) {
            if (state === "hovered") {
                // Offscreen, controls follow no hover unless told to.
                button.hoverEnabled = true
                mouseMove(button, button.width / 2, button.height / 2)
                return button.hovered
            }
            if (state === "focused") {
                button.forceActiveFocus(Qt.TabFocusReason)
                return button.visualFocus
            }
            if (state === "down") button.down = true
            if (state === "checked") { button.checkable = true; button.checked = true }
            if (state === "highlighted") button.highlighted = true
            if (state === "disabled") button.enabled = false
            return true
        }
        function grabIn(component, parent, state) {
            const button = createTemporaryObject(component, parent)
            verify(button !== null)
            verify(arrange(button, state), "state " + state)
            const image = grabImage(button)
            mouseMove(root, root.width - 1, root.height - 1)
            button.destroy()
            wait(0)
            return { image: image, width: button.implicitWidth, height: button.implicitHeight }
        }

        function test_looksLikeFusion_data() {
            const rows = []
            const kinds = [["push", pushButton, fusionButton], ["symbol", symbolButton, fusionToolButton]]
            for (const [kind, ours, theirs] of kinds)
                for (const state of ["rest", "hovered", "down", "checked", "highlighted", "disabled", "focused"])
                    for (const tone of ["light", "dark"])
                        rows.push({ tag: kind + " " + state + " " + tone, ours: ours, theirs: theirs, state: state, tone: tone })
            return rows
        }
        function test_looksLikeFusion(data) {
            const parent = data.tone === "dark" ? dark : light
            const theirs = grabIn(data.theirs, parent, data.state)
            const ours = grabIn(data.ours, parent, data.state)
            compare(ours.width, theirs.width)
            compare(ours.height, theirs.height)
            verify(ours.image.equals(theirs.image), "the pixels differ from Fusion's")
        }

        function test_keysPress_data() {
            const rows = []
            for (const [kind, component] of [["push", pushButton], ["symbol", symbolButton]])
                for (const [name, key] of [["space", Qt.Key_Space], ["return", Qt.Key_Return], ["enter", Qt.Key_Enter]])
                    rows.push({ tag: kind + " " + name, component: component, key: key })
            return rows
        }
        function test_keysPress(data) {
            const button = createTemporaryObject(data.component, light)
            let clicks = 0
            button.clicked.connect(() => ++clicks)
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            compare(clicks, 1)
            button.enabled = false
            keyClick(data.key)
            compare(clicks, 1)
        }

        function test_disabledIgnoresTheMouse() {
            for (const component of [pushButton, symbolButton]) {
                const button = createTemporaryObject(component, light)
                let clicks = 0
                button.clicked.connect(() => ++clicks)
                mouseClick(button)
                compare(clicks, 1)
                button.enabled = false
                mouseClick(button)
                compare(clicks, 1)
                verify(!button.activeFocusOnTab || !button.enabled)
            }
        }

        function test_checkableToggles() {
            for (const component of [pushButton, symbolButton]) {
                const button = createTemporaryObject(component, light, { checkable: true })
                mouseClick(button)
                verify(button.checked)
                button.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
                verify(!button.checked)
            }
        }

        function test_tipLooksLikeFusion_data() {
            return [{ tag: "light", parent: light }, { tag: "dark", parent: dark }]
        }
        function test_tipLooksLikeFusion(data) {
            const images = []
            for (const component of [fusionTip, hoverTip]) {
                const host = createTemporaryObject(tipHost, data.parent)
                const tip = component.createObject(host, { text: "Добавить сервер" })
                tip.open()
                tryVerify(() => tip.opened)
                images.push({ image: grabImage(tip.background.parent), width: tip.implicitWidth, height: tip.implicitHeight })
                tip.close()
                tryVerify(() => !tip.visible)
            }
            compare(images[1].width, images[0].width)
            compare(images[1].height, images[0].height)
            verify(images[1].image.equals(images[0].image), "the pixels differ from Fusion's")
        }

        function test_tipWhileHovered() {
            const button = createTemporaryObject(symbolButton, light, { tip: "Добавить сервер", hoverEnabled: true })
            verify(findChild(button, "tip") === null || !findChild(button, "tip").visible)
            mouseMove(button, button.width / 2, button.height / 2)
            tryVerify(() => findChild(button, "tip") !== null)
            const tip = findChild(button, "tip")
            tryVerify(() => tip.visible)
            compare(tip.text, "Добавить сервер")
            mouseMove(root, root.width - 1, root.height - 1)
            tryVerify(() => !tip.visible)
            button.tip = ""
            mouseMove(button, button.width / 2, button.height / 2)
            verify(button.hovered)
            verify(!tip.visible)
        }
    }
}
