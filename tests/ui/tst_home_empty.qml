import QtQuick
import QtTest
import Pelno

// The home screen without servers (case B), then with a subscription that
// has no servers: groups exist, nothing is selected.
TestCase {
    id: test
    name: "HomeEmpty"
    when: windowShown
    visible: true
    width: 460
    height: 640

    Component {
        id: homeView
        HomeView { width: 420; height: 640; controller: world.controller }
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

    function test_1_without_servers_the_welcome_shows() {
        const home = createTemporaryObject(homeView, test)
        verify(child(home, "caseB").visible)
        verify(!child(home, "caseA").visible)
        verify(!child(home, "damagedOffer").visible)
        verify(child(home, "welcome").visible)
        verify(!child(home, "messageLine").visible)
        world.controller.model.message = "Хранилище профилей недоступно."
        verify(child(home, "messageLine").visible)
        compare(child(home, "messageLine").text, "Хранилище профилей недоступно.")
        world.controller.model.message = ""
    }

    function test_1b_a_long_message_wraps_inside_the_window() {
        const home = createTemporaryObject(homeView, test)
        world.controller.model.message = "Служба туннеля pelno-tunneld недоступна. [pelno-tunneld 1] Служба туннеля pelno-tunneld недоступна."
        const line = child(home, "messageLine")
        // The layout settles on its next polish; a line that never fits fails here.
        tryVerify(() => line.width > 0 && line.width <= home.width - 48, 1000,
                  "the line is " + line.width + " wide in a " + home.width + " wide window")
        verify(line.lineCount > 1)
        verify(line.text.indexOf("[pelno\u2011tunneld\u00a01]") > 0, "the code may break: " + line.text)
        world.controller.model.message = ""
    }

    function test_2_groups_without_a_selection_ask_for_a_server() {
        world.addSubscription("Семья", [], 30)
        const home = createTemporaryObject(homeView, test)
        verify(child(home, "caseA").visible)
        compare(child(home, "cardName").text, "Добавить сервер")
        compare(child(home, "cardProto").text, "Ссылка подписки, ключ или файл")
        compare(child(home, "hint").text, "Добавьте сервер, чтобы подключиться")
        compare(child(home, "hint").opacity, 1)
        verify(!child(home, "badge").visible)

        home.addStart = 2
        mouseClick(child(home, "connectButton"))
        verify(home.showAdd)
        compare(home.addStart, 0)
        compare(world.controller.preparing, false)
    }

    function test_3_the_toolbar_opens_the_add_sheet() {
        const home = createTemporaryObject(homeView, test)
        home.addStart = 2
        mouseClick(child(home, "addButton"))
        verify(home.showAdd)
        compare(home.addStart, 0)
        compare(child(home, "addButton").Accessible.name, "Добавить")
        compare(child(home, "settingsButton").Accessible.name, "Настройки")
    }
}
