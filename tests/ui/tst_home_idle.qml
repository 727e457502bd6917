import QtQuick
import QtQuick.Window
import QtTest
import Pelno

// Nothing turns while the window is hidden: the spinner stops with it.
TestCase {
    id: test
    name: "HomeIdle"
    when: windowShown

    readonly property string ownServer: "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.9.0.2/32\n\n[Peer]\nPublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = 198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n"

    Component {
        id: homeWindow
        Window {
            width: 420
            height: 640
            property alias home: view
            HomeView { id: view; anchors.fill: parent; controller: world.controller }
        }
    }

    function initTestCase() {
        verify(world.settle())
        world.setLanguage("ru")
        verify(world.add(ownServer, "Офис"))
    }

    function test_spinner_turns_only_while_shown() {
        const window = createTemporaryObject(homeWindow, test)
        window.show()
        verify(waitForRendering(window.contentItem))
        const spinner = findChild(window.home, "spinner")
        verify(spinner !== null)
        verify(!spinner.turning) // off: nothing to turn

        world.holdConnecting()
        mouseClick(findChild(window.home, "connectButton"))
        tryCompare(spinner, "turning", true)
        window.hide()
        tryCompare(spinner, "turning", false)
        window.show()
        tryCompare(spinner, "turning", true)

        world.controller.vpn.disconnect()
        tryCompare(findChild(window.home, "phaseText"), "text", "Отключено", 5000)
        tryCompare(spinner, "turning", false, 2000) // after its half-second fade
    }
}
