import QtQuick
import QtQuick.Controls
import QtTest
import Pelno

// The server list sheet: choosing, renaming and removing own servers, the
// subscription groups with their links and disabled rows.
TestCase {
    id: test
    name: "ServersView"
    when: windowShown
    visible: true
    width: 460
    height: 640

    readonly property string ownServer: "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.9.0.2/32\n\n[Peer]\nPublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = 198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n"
    property var chosen: []

    Component {
        id: serversView
        ServersView {
            width: 420
            height: 520
            controller: world.controller
            onChoose: function(id) { test.chosen.push(id) }
        }
    }

    function initTestCase() {
        verify(world.settle())
        world.setLanguage("ru")
    }

    function child(root, objectName) {
        const found = findChild(root, objectName)
        verify(found !== null, "no " + objectName)
        return found
    }
    // The list's rows as [kind, text] pairs, read from its model.
    function rows(view) {
        const model = child(view, "serverList").model
        const found = []
        for (let i = 0; i < model.rowCount(); ++i) {
            const index = model.index(i, 0)
            found.push([model.data(index, ServerRows.KindRole), model.data(index, ServerRows.TextRole)])
        }
        return found
    }
    // The delegate of row i, scrolled into view.
    function rowAt(view, i) {
        const list = child(view, "serverList")
        list.positionViewAtIndex(i, ListView.Contain)
        list.forceLayout()
        return list.itemAtIndex(i)
    }
    function ownRow(view, index) {
        const model = child(view, "serverList").model
        for (let i = 0; i < model.rowCount(); ++i) {
            const own = model.data(model.index(i, 0), ServerRows.OwnRole)
            if (own && index-- === 0) return rowAt(view, i)
        }
        return null
    }

    function test_1_nothing_to_list_yet() {
        const view = createTemporaryObject(serversView, test)
        verify(child(view, "emptyList").visible)
        verify(!child(view, "refreshButton").enabled) // no subscription to refresh
    }

    function test_2_groups_in_order_with_their_links() {
        verify(world.add(ownServer, "Офис"))
        world.addSubscription("Семья", ["1|Амстердам|nl"], 30)
        world.addSubscription("Пусто", [], 30)
        world.addSubscription("Работа", ["7|Варшава|pl"], -1)
        const view = createTemporaryObject(serversView, test)
        verify(!child(view, "emptyList").visible)
        verify(child(view, "refreshButton").enabled)
        const listed = rows(view)
        compare(listed.length, 11)
        compare(listed[0], [ServerRows.Header, "Свои серверы"])
        compare(listed[1], [ServerRows.Server, "Офис"])
        compare(listed[2], [ServerRows.Header, "Семья"])
        compare(listed[3], [ServerRows.Server, "Амстердам"])
        compare(listed[4][0], ServerRows.Details)
        verify(listed[4][1].startsWith("Действует до "))
        verify(listed[4][1].endsWith(" · Подробнее"))
        compare(listed[6], [ServerRows.None, "В подписке пока нет серверов"])
        compare(listed[7][0], ServerRows.Details)
        compare(listed[8], [ServerRows.Header, "Работа"])
        compare(listed[9], [ServerRows.Server, "Варшава"])
        compare(listed[10], [ServerRows.Details, "Срок подписки истёк · Подробнее"])
        verify(!rowAt(view, 9).item.enabled) // a lapsed subscription's server cannot be chosen
        verify(rowAt(view, 3).item.enabled)
    }

    function test_3_pressing_a_row_hands_its_id_back() {
        chosen = []
        const view = createTemporaryObject(serversView, test)
        const row = rowAt(view, 3)
        mouseClick(row.item)
        compare(chosen, [row.rowId])
    }

    function test_4_rename_trims_and_ignores_blank_names() {
        const view = createTemporaryObject(serversView, test)
        const row = ownRow(view, 0)
        verify(row)
        mouseClick(row.item, 20, 10, Qt.RightButton)
        const menu = child(view, "ownMenu")
        tryCompare(menu, "opened", true)
        mouseClick(child(menu.contentItem, "renameItem"))
        const dialog = child(view, "renameDialog")
        tryCompare(dialog, "opened", true)
        const field = child(dialog, "renameField")
        compare(field.text, "Офис")
        field.text = "  Дом  "
        mouseClick(child(dialog.footer, "renameSave"))
        tryCompare(dialog, "visible", false)
        tryCompare(ownRow(view, 0), "text", "Дом")

        view.renaming = ownRow(view, 0).rowId
        child(dialog, "renameField").text = "   "
        mouseClick(child(dialog.footer, "renameSave"))
        compare(ownRow(view, 0).text, "Дом")

        view.renaming = ownRow(view, 0).rowId
        mouseClick(child(dialog.footer, "renameCancel"))
        tryCompare(view, "renaming", "")
    }

    function test_5_subscription_rows_have_no_menu() {
        const view = createTemporaryObject(serversView, test)
        const row = rowAt(view, 3)
        compare(row.own, false)
        mouseClick(row.item, 20, 10, Qt.RightButton)
        compare(child(view, "ownMenu").visible, false)
    }

    function test_6_removing_the_selected_own_server_selects_the_next() {
        verify(world.add(ownServer.replace("10.9.0.2", "10.9.0.3"), "Второй"))
        const view = createTemporaryObject(serversView, test)
        const first = ownRow(view, 0)
        world.controller.select(first.rowId)
        tryCompare(ownRow(view, 0), "selected", true)
        mouseClick(first.item, 20, 10, Qt.RightButton)
        const menu = child(view, "ownMenu")
        tryCompare(menu, "opened", true)
        mouseClick(child(menu.contentItem, "removeItem"))
        tryVerify(() => ownRow(view, 1) === null && ownRow(view, 0).text === "Второй")
        verify(ownRow(view, 0).selected)
        compare(ownRow(view, 1), null)
    }

    function test_7_details_open_in_a_sheet() {
        const view = createTemporaryObject(serversView, test)
        mouseClick(child(rowAt(view, 4), "detailsLink"))
        verify(view.detail !== "")
        const sheet = child(view, "detailSheet")
        tryCompare(sheet, "opened", true)
        compare(child(sheet.contentItem, "title").text, "Семья")
        keyClick(Qt.Key_Return) // the default action
        compare(view.detail, "")
        tryCompare(sheet, "visible", false)

        mouseClick(child(rowAt(view, 4), "detailsLink"))
        tryCompare(sheet, "opened", true)
        mouseClick(child(sheet.contentItem, "doneButton"))
        compare(view.detail, "")
    }

    // The list's own add sheet: made when it opens, closed by the add screen's
    // buttons, and an added server shows in the list.
    function test_8_the_add_sheet_opens_over_the_list() {
        const view = createTemporaryObject(serversView, test)
        const servers = () => rows(view).filter(row => row[0] === ServerRows.Server).length
        const before = servers()
        const sheet = child(view, "serversAddSheet")
        mouseClick(child(view, "addButton"))
        tryCompare(sheet, "opened", true)
        tryVerify(() => child(sheet.contentItem.item, "editor").activeFocus)
        mouseClick(child(sheet.contentItem.item, "cancelButton"))
        verify(!view.showAdd)
        tryCompare(sheet, "visible", false)
        compare(servers(), before)

        mouseClick(child(view, "addButton"))
        tryCompare(sheet, "opened", true)
        child(sheet.contentItem.item, "editor").text = ownServer.replace("10.9.0.2", "10.9.0.77")
        mouseClick(child(sheet.contentItem.item, "addButton"))
        tryCompare(sheet, "visible", false)
        verify(!view.showAdd)
        compare(servers(), before + 1)
    }
}
