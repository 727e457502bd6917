import QtQuick
import QtQuick.Controls
import QtTest
import Pelno

// The test case itself is never shown: the screens go into this item.
Item {
    id: root
    width: 500
    height: 900

    TestCase {
        id: test
        name: "SettingsView"
        when: windowShown

        Component {
            id: settings
            SettingsView { controller: world.controller; anchors.fill: parent }
        }

        function type(text) {
            for (let i = 0; i < text.length; ++i) keyClick(text[i])
        }
        function init() {
            world.setLanguage("ru")
            screens.reset()
        }
        function open() {
            const view = createTemporaryObject(settings, root)
            verify(view)
            waitForRendering(view)
            return view
        }
        function labelled(root, text) {
            // The first visible item whose text is exactly this.
            const stack = [root]
            while (stack.length) {
                const item = stack.shift()
                if (item.visible && item.text === text) return item
                for (let i = 0; i < item.children.length; ++i) stack.push(item.children[i])
                if (item.contentItem && stack.indexOf(item.contentItem) < 0 && item.contentItem !== item) stack.push(item.contentItem)
            }
            return null
        }

        function test_togglesWriteTheOptions() {
            screens.setOptions({ split: 1, killSwitch: false })
            const view = open()
            const killSwitch = findChild(view, "killSwitch")
            verify(!killSwitch.enabled)
            verify(labelled(view, "Блокировка недоступна вместе с раздельным туннелированием."))
            mouseClick(findChild(view, "autoConnect"))
            compare(screens.options().autoConnect, true)
            mouseClick(findChild(view, "customDNS"))
            compare(screens.options().customDNS, true)
            tryVerify(() => findChild(view, "dnsField").visible)
            compare(findChild(view, "splitValue").text, "Только список")
        }

        function test_theDnsFieldStoresValidTextsOnly() {
            screens.setOptions({ customDNS: true })
            const view = open()
            const field = findChild(view, "dnsField")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            verify(findChild(view, "dnsFailure").visible)
            compare(screens.options().dns, "1.1.1.1, 1.0.0.1")
            type("9.9.9.9, ")
            verify(!findChild(view, "dnsFailure").visible)
            compare(screens.options().dns, "9.9.9.9, ")
        }

        function test_noSubscriptionsAndNoRefreshButton() {
            const view = open()
            verify(labelled(view, "Подписок нет"))
            verify(!findChild(view, "refreshButton").visible)
        }

        function test_theRemovalDialogAsksFirst() {
            screens.addSubscription("Семья")
            const view = open()
            verify(findChild(view, "refreshButton").visible)
            const row = findChild(view, "subscription")
            verify(row)
            mouseClick(row, 10, 10, Qt.RightButton)
            const menu = findChild(row, "subscriptionMenu")
            tryVerify(() => menu.opened)
            mouseClick(menu.itemAt(0))
            const dialog = findChild(view, "removalDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Удалить подписку «Семья»?")
            compare(screens.subscriptionCount(), 1)
            mouseClick(findChild(view, "confirmRemoval"))
            compare(screens.subscriptionCount(), 0)
            tryVerify(() => !dialog.visible)
        }

        function test_theLanguageSwitchRelabelsTheWindow() {
            const view = open()
            verify(labelled(view, "Подключение"))
            const picker = findChild(view, "languagePicker")
            picker.currentIndex = 1
            picker.activated(1)
            tryVerify(() => labelled(view, "Connection") !== null)
            compare(findChild(view, "splitValue").text, "Off")
            compare(world.controller.model.language, "en")
        }
    }
}
