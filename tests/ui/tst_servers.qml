import QtQuick
import QtTest
import Pelno

// The server list model over the store, and texts that follow the language.
TestCase {
    name: "Servers"

    readonly property string ownConfig: "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n"
        + "Address = 10.9.0.2/32\n\n[Peer]\nPublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\n"
        + "Endpoint = 198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n"

    ServerRows {
        id: servers
        controller: world.controller
    }
    Repeater {
        id: rows
        model: servers
        delegate: Item {
            required property string rowId
            required property string text
            required property bool selected
            required property int kind
        }
    }
    Text {
        id: translated
        text: qsTranslate("Pelno", "Свои серверы")
    }
    Text {
        id: status
        text: world.controller.vpn.statusText
    }

    function initTestCase() {
        verify(world.settle())
    }

    function test_1_rows_follow_the_store() {
        compare(rows.count, 0)
        verify(servers.empty)
        compare(world.controller.model.hasServers, false)
        verify(world.add(ownConfig, "Дом"))
        compare(rows.count, 2)
        compare(rows.itemAt(0).kind, ServerRows.Kind.Header)
        compare(rows.itemAt(0).text, "Свои серверы")
        const first = rows.itemAt(1)
        compare(first.text, "Дом")
        compare(first.kind, ServerRows.Kind.Server)
        compare(first.selected, true)
        compare(world.controller.model.selectedID, first.rowId)
        compare(world.controller.model.hasServers, true)

        verify(world.add(ownConfig.replace("10.9.0.2", "10.9.0.3"), "Дача"))
        compare(rows.count, 3)
        // The first server is the same delegate: a change does not rebuild the list.
        compare(rows.itemAt(1), first)
        compare(rows.itemAt(2).text, "Дача")
    }

    function test_3_connecting_from_qml() {
        verify(world.controller.toggle())
        tryCompare(world.controller.vpn, "status", Tunnel.Status.Connected, 5000)
        tryCompare(world.controller.vpn, "answer", VPN.Answer.Connected, 5000)
        compare(status.text, "Подключено")
        world.controller.vpn.disconnect()
        tryCompare(world.controller.vpn, "status", Tunnel.Status.Disconnected, 5000)
    }

    function test_2_language_switch_rewords_everything() {
        compare(translated.text, "Свои серверы")
        compare(status.text, "Отключено")
        world.setLanguage("en")
        compare(translated.text, "My servers")
        compare(status.text, "Disconnected")
        compare(rows.itemAt(0).text, "My servers")
        world.setLanguage("ru")
        compare(translated.text, "Свои серверы")
        compare(rows.itemAt(0).text, "Свои серверы")
    }
}
