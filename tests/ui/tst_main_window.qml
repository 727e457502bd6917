import QtQuick
import QtQuick.Controls
import QtTest
import Pelno

// The main window as the program shows it, driven by the mouse and the
// keyboard on the window itself: the server list sheet with its row menu,
// the keyboard's way through the home screen and the sheets.
TestCase {
    id: test
    name: "MainWindow"
    when: windowShown

    readonly property string ownServer: "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.9.0.2/32\n\n[Peer]\nPublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = 198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n"

    Component {
        id: mainWindow
        MainWindow { controller: world.controller }
    }

    property var window: null

    function initTestCase() {
        verify(world.settle())
        world.setLanguage("ru")
        verify(world.add(ownServer, "Офис"))
        verify(world.add(ownServer.replace("10.9.0.2", "10.9.0.3"), "Дача"))
        world.addSubscription("Семья", ["1|Амстердам|nl"], 30)
    }
    function init() {
        window = createTemporaryObject(mainWindow, null)
        window.show()
        window.requestActivate()
        tryVerify(() => window.active)
        // A shown window that nothing changes renders no more frames: ask for one to wait for.
        window.update()
        verify(waitForRendering(window.contentItem))
    }

    function child(root, objectName) {
        const found = findChild(root, objectName)
        verify(found !== null, "no " + objectName)
        return found
    }
    function sheet(name) { return child(window, name) }
    // The named control that has the keyboard (a list's row counts as the list).
    function focused() {
        let item = window.activeFocusItem
        while (item && item.objectName === "") item = item.parent
        return item
    }
    // The server list sheet, opened by clicking the card.
    function openServers() {
        mouseClick(child(window.contentItem, "serverCard"))
        const servers = sheet("serversSheet")
        tryCompare(servers, "opened", true)
        return servers.contentItem.item
    }
    function rowNamed(view, name) {
        const list = child(view, "serverList")
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            const row = list.itemAtIndex(i)
            if (row && row.kind === ServerRows.Server && row.text === name) return row
        }
        return null
    }

    function test_1_the_row_menu_opens_every_way_inside_the_sheet_data() {
        return [
            { tag: "right-click", how: "right" },
            { tag: "long press", how: "hold" },
            { tag: "Menu key", how: "menu" },
            { tag: "Shift+F10", how: "shiftF10" },
        ]
    }
    function test_1_the_row_menu_opens_every_way_inside_the_sheet(data) {
        const view = openServers()
        const selectedBefore = world.controller.model.selectedID
        const row = rowNamed(view, "Дача")
        verify(row)
        const list = child(view, "serverList")
        if (data.how === "right") {
            mouseClick(row.item, 40, 10, Qt.RightButton)
        } else if (data.how === "hold") {
            mousePress(row.item, 40, 10)
            wait(Qt.styleHints.mousePressAndHoldInterval + 200)
            mouseRelease(row.item, 40, 10)
        } else {
            tryVerify(() => list.activeFocus)
            // Down to "Дача" from the selected "Офис".
            keyClick(Qt.Key_Home)
            for (let i = 0; i < 8 && list.currentItem.text !== "Дача"; ++i) keyClick(Qt.Key_Down)
            keyClick(data.how === "menu" ? Qt.Key_Menu : Qt.Key_F10,
                     data.how === "menu" ? Qt.NoModifier : Qt.ShiftModifier)
        }
        const menu = child(view, "ownMenu")
        tryCompare(menu, "opened", true)
        compare(world.controller.model.selectedID, selectedBefore, "chose nothing")
        verify(sheet("serversSheet").opened, "the sheet stays open")
        compare(world.controller.model.selectedID, selectedBefore) // nothing chosen
        compare(view.menuName, "Дача")
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "visible", false)
        verify(sheet("serversSheet").opened, "Escape closed the menu only")
        keyClick(Qt.Key_Escape)
        tryCompare(sheet("serversSheet"), "visible", false)
    }

    function test_2_subscription_rows_have_no_menu() {
        const view = openServers()
        const row = rowNamed(view, "Амстердам")
        mouseClick(row.item, 40, 10, Qt.RightButton)
        wait(50)
        compare(findChild(view, "ownMenu").visible, false)
        verify(sheet("serversSheet").opened)
    }

    function test_7_rename_and_remove_from_the_keyboard() {
        const view = openServers()
        const list = child(view, "serverList")
        tryVerify(() => list.activeFocus)
        keyClick(Qt.Key_Home)
        for (let i = 0; i < 8 && list.currentItem.text !== "Дача"; ++i) keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Menu)
        const menu = child(view, "ownMenu")
        tryCompare(menu, "opened", true)
        keyClick(Qt.Key_Return) // "Переименовать", the first item, stands ready
        const dialog = child(view, "renameDialog")
        tryCompare(dialog, "opened", true)
        const field = child(dialog, "renameField")
        tryVerify(() => field.activeFocus)
        compare(field.text, "Дача")
        field.selectAll()
        for (const key of [Qt.Key_D, Qt.Key_O, Qt.Key_M]) keyClick(key)
        keyClick(Qt.Key_Return)
        tryCompare(dialog, "visible", false)
        tryVerify(() => rowNamed(view, "dom") !== null)
        tryVerify(() => list.activeFocus) // the keyboard is back on the list

        keyClick(Qt.Key_Home)
        for (let i = 0; i < 8 && list.currentItem.text !== "dom"; ++i) keyClick(Qt.Key_Down)
        keyClick(Qt.Key_F10, Qt.ShiftModifier)
        tryCompare(menu, "opened", true)
        keyClick(Qt.Key_Down) // from "Переименовать" to "Удалить"
        keyClick(Qt.Key_Return)
        tryVerify(() => rowNamed(view, "dom") === null)
        verify(sheet("serversSheet").opened)
    }

    function test_4_rows_are_walked_with_arrows_and_chosen_with_return_or_space_data() {
        return [{ tag: "Return", key: Qt.Key_Return }, { tag: "Space", key: Qt.Key_Space }]
    }
    function test_4_rows_are_walked_with_arrows_and_chosen_with_return_or_space(data) {
        const model = world.controller.model
        const view = openServers()
        const list = child(view, "serverList")
        tryVerify(() => list.activeFocus)
        const start = list.currentItem
        compare(start.selected, true) // the keyboard enters at the selected server
        keyClick(Qt.Key_Home)
        // Down over every stop to the last, the subscription's details link,
        // past the headers; the last stays.
        const seen = []
        for (let i = 0; i < 5; ++i) {
            seen.push(list.currentItem.kind === ServerRows.Details ? "details" : list.currentItem.text)
            keyClick(Qt.Key_Down)
        }
        compare(seen, ["Офис", "Дача", "Амстердам", "details", "details"])
        keyClick(Qt.Key_Up) // back onto the subscription's server
        compare(list.currentItem.text, "Амстердам")
        keyClick(data.key)
        tryCompare(sheet("serversSheet"), "visible", false)
        compare(model.selectedID, list.currentItem ? list.currentItem.rowId : model.selectedID)
        tryVerify(() => child(window.contentItem, "cardName").text === "Амстердам")
        world.controller.select(start.rowId)
    }

    // keys → the control that has the keyboard, on the home screen and in its sheets.
    function test_5_keyboard_walk() {
        // [key, modifiers, the control that has the keyboard, whether it shows its ring]
        const steps = [
            [Qt.Key_Tab, 0, "settingsButton", true],
            [Qt.Key_Tab, 0, "addButton", true],
            [Qt.Key_Tab, 0, "connectButton", true],
            [Qt.Key_Tab, 0, "serverCard", true],
            [Qt.Key_Backtab, Qt.ShiftModifier, "connectButton", true],
            [Qt.Key_Tab, 0, "serverCard", true],
            [Qt.Key_Return, 0, "serverList", false], // the card opens the list; its row shows the ring
            [Qt.Key_Tab, 0, "doneButton", true],
            [Qt.Key_Tab, 0, "refreshButton", true],
            [Qt.Key_Tab, 0, "addButton", true],
            [Qt.Key_Tab, 0, "serverList", false],
            [Qt.Key_Escape, 0, "serverCard", false], // the sheet closes, the card has the keyboard again
        ]
        for (const [key, modifiers, name, ring] of steps) {
            keyClick(key, modifiers)
            tryVerify(() => focused() !== null && focused().objectName === name, 3000,
                      "after " + key + ": " + (focused() ? focused().objectName : "nothing") + ", not " + name)
            if (ring) verify(focused().visualFocus, name + " shows no focus")
        }
        verify(!sheet("serversSheet").opened)
    }

    function test_6_the_add_sheet_adds_on_return_and_closes_on_escape() {
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab) // "+"
        compare(focused().objectName, "addButton")
        keyClick(Qt.Key_Space)
        const add = sheet("addSheet")
        tryCompare(add, "opened", true)
        const editor = child(add.contentItem.item, "editor")
        tryVerify(() => editor.activeFocus)
        keyClick(Qt.Key_Escape)
        tryCompare(add, "visible", false)

        mouseClick(child(window.contentItem, "addButton"))
        tryCompare(add, "opened", true)
        tryVerify(() => editor.activeFocus || child(add.contentItem.item, "editor").activeFocus)
        const field = child(add.contentItem.item, "editor")
        field.text = ownServer.replace("10.9.0.2", "10.9.0.9")
        field.cursorPosition = field.length
        keyClick(Qt.Key_Return)
        tryCompare(add, "visible", false)
        verify(rowNamed(openServers(), "Мой сервер") !== null)
    }

    // Adding a server while the tunnel runs keeps the card on the server the
    // tunnel carries, and says the new one was added.
    function test_8_adding_while_connected_keeps_the_card_on_the_tunnel() {
        const card = child(window.contentItem, "cardName")
        const running = card.text
        const selected = world.controller.model.selectedID
        verify(world.controller.toggle())
        tryCompare(world.controller.vpn, "status", Tunnel.Status.Connected, 5000)
        tryCompare(child(window.contentItem, "phaseText"), "text", "Подключено", 5000)

        mouseClick(child(window.contentItem, "addButton"))
        const add = sheet("addSheet")
        tryCompare(add, "opened", true)
        const editor = child(add.contentItem.item, "editor")
        editor.text = ownServer.replace("10.9.0.2", "10.9.0.44")
        mouseClick(child(add.contentItem.item, "addButton"))
        tryCompare(add, "visible", false)
        compare(world.controller.model.selectedID, selected)
        compare(card.text, running)
        compare(child(window.contentItem, "phaseText").text, "Подключено")
        compare(child(window.contentItem, "messages").text, "Добавлено. Подключение остаётся на «" + running + "».")
        const list = child(openServers(), "serverList")
        let mine = 0
        for (let i = 0; i < list.model.rowCount(); ++i)
            if (list.model.data(list.model.index(i, 0), ServerRows.TextRole) === "Мой сервер") ++mine
        compare(mine, 2) // this one and the one test 6 added

        world.controller.vpn.disconnect()
        tryCompare(world.controller.vpn, "status", Tunnel.Status.Disconnected, 5000)
    }
}
