import QtQuick
import QtQuick.Controls
import QtTest
import Pelno

// The home screen with servers (case A) over the fake tunnel.
TestCase {
    id: test
    name: "Home"
    when: windowShown
    visible: true
    width: 420
    height: 640

    readonly property string ownServer: "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.9.0.2/32\n\n[Peer]\nPublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = 198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n"

    Component {
        id: homeView
        HomeView { width: 420; height: 640; controller: world.controller }
    }

    function initTestCase() {
        verify(world.settle())
        world.setLanguage("ru")
        verify(world.add(ownServer, "Офис"))
    }

    function child(root, objectName) {
        const found = findChild(root, objectName)
        verify(found !== null, "no " + objectName)
        return found
    }

    function test_1_case_a_shows_the_selected_server() {
        const home = createTemporaryObject(homeView, test)
        verify(child(home, "caseA").visible)
        verify(!child(home, "caseB").visible)
        compare(child(home, "phaseText").text, "Отключено")
        compare(child(home, "cardName").text, "Офис")
        compare(child(home, "cardProto").text, "WireGuard")
        verify(!child(home, "badge").visible)
        compare(child(home, "hint").opacity, 0)
        compare(child(home, "connectButton").Accessible.name, "Подключить")
    }

    function test_2_connecting_is_shown_for_its_whole_hold() {
        const now = Math.floor(Date.now() / 1000)
        world.setTunnelReply("engine=up\nrx_bytes=2048\ntx_bytes=1024\n")
        const home = createTemporaryObject(homeView, test)
        const phase = child(home, "phaseText")
        const button = child(home, "connectButton")
        mouseClick(button)
        compare(phase.text, "Подключение…")
        verify(button.busy)
        const started = Date.now()
        tryCompare(phase, "text", "Подключено", 5000)
        verify(Date.now() - started >= 1150, "connecting was shown " + (Date.now() - started) + " ms")
        verify(world.controller.vpn.online)
        verify(button.on)
        verify(!button.busy)
        compare(button.Accessible.name, "Отключить")
        tryCompare(child(home, "elapsed"), "opacity", 1)
        compare(child(home, "elapsed").text, "0:00:00") // the world's clock stands still
        tryCompare(child(home, "liveFigures"), "visible", true)
        compare(child(home, "liveFigures").text, "Рукопожатия ещё не было\nПолучено 2 КБ · отправлено 1 КБ")

        mouseClick(button)
        tryCompare(phase, "text", "Отключение…")
        tryCompare(phase, "text", "Отключено", 5000)
        tryCompare(child(home, "elapsed"), "opacity", 0)
        verify(!child(home, "liveFigures").visible)
    }

    // The engine died under the kill switch: the button offers the stop that lifts it.
    function test_2b_a_tunnel_down_under_its_kill_switch_offers_the_disconnect() {
        world.setTunnelReply("engine=up\n")
        const home = createTemporaryObject(homeView, test)
        const phase = child(home, "phaseText")
        const button = child(home, "connectButton")
        mouseClick(button)
        tryCompare(phase, "text", "Подключено", 5000)
        world.setTunnelStatus(Tunnel.Status.Disconnected)
        world.holdKillSwitch()
        tryCompare(button, "held", true)
        tryCompare(phase, "text", "Отключено", 5000)
        compare(button.Accessible.name, "Отключить")
        verify(button.enabled)

        mouseClick(button)
        tryCompare(button, "held", false, 5000)
        tryCompare(phase, "text", "Отключено", 5000)
        compare(button.Accessible.name, "Подключить")
        verify(!world.controller.vpn.active)
    }

    function test_3_messages_join_the_store_and_the_tunnel() {
        const home = createTemporaryObject(homeView, test)
        const messages = child(home, "messages")
        world.controller.model.message = "Нет связи с сервисом."
        verify(messages.visible)
        compare(messages.text, "Нет связи с сервисом.")
        world.controller.model.message = ""
        verify(!messages.visible)
    }

    function test_4_a_subscription_near_its_end_shows_the_days_left() {
        world.addSubscription("Семья", ["1|Амстердам|nl"], 3)
        const home = createTemporaryObject(homeView, test)
        world.controller.select("sub:" + world.lastSubscription.toUpperCase() + ":1")
        tryCompare(child(home, "cardName"), "text", "Амстердам")
        const badge = child(home, "badge")
        verify(badge.visible)
        compare(badge.text, "осталось 3 дн.")

        world.addSubscription("Работа", ["7|Варшава|pl"], -1, "traffic_exhausted")
        world.controller.select("sub:" + world.lastSubscription.toUpperCase() + ":7")
        tryCompare(badge, "text", "трафик израсходован")
    }

    function test_5_card_opens_the_server_list_and_a_choice_selects() {
        const home = createTemporaryObject(homeView, test)
        mouseClick(child(home, "serverCard"))
        verify(home.showServers)
        const sheet = child(home, "serversSheet")
        tryCompare(sheet, "opened", true)
        const list = findChild(sheet.contentItem, "serverList")
        list.forceLayout()
        const lapsed = list.itemAtIndex(list.count - 2) // the last group's server, above its link
        compare(lapsed.rowId, "sub:" + world.lastSubscription.toUpperCase() + ":7")
        verify(!lapsed.item.enabled) // a lapsed subscription's server cannot be chosen
        mouseClick(list.itemAtIndex(1).item)
        verify(!home.showServers)
        tryCompare(child(home, "cardName"), "text", "Офис")
    }

    function test_6_an_opened_file_closes_the_sheets_and_prefills_the_add_sheet() {
        const home = createTemporaryObject(homeView, test)
        home.showServers = true
        tryCompare(child(home, "serversSheet"), "opened", true)
        world.offer(ownServer, "office.conf")
        verify(!home.showServers)
        compare(home.prefill, null)
        tryVerify(function() { return home.prefill !== null }, 1000)
        compare(home.prefill.name, "office.conf")
        compare(home.prefill.text, ownServer)
        verify(child(home, "prefilledAddSheet").open)
    }
}
