import QtQuick
import QtTest
import Pelno

// The two windows with their sizes and placeholder screens.
TestCase {
    name: "Windows"

    Component {
        id: mainWindow
        MainWindow { controller: world.controller }
    }
    Component {
        id: settingsWindow
        SettingsWindow { controller: world.controller }
    }

    function test_sizes_data() {
        return [
            { tag: "main", component: mainWindow, size: [420, 640], minimum: [380, 560] },
            { tag: "settings", component: settingsWindow, size: [500, 640], minimum: [460, 480] },
        ]
    }
    function test_sizes(data) {
        const window = createTemporaryObject(data.component, null)
        verify(window)
        compare([window.width, window.height], data.size)
        compare([window.minimumWidth, window.minimumHeight], data.minimum)
        compare(window.title, "Pelno")
    }

    // The status shows with a server to connect to; only the welcome is made without one.
    function test_home_shows_the_status() {
        verify(world.settle())
        const window = createTemporaryObject(mainWindow, null)
        window.show()
        verify(waitForRendering(window.contentItem))
        verify(findChild(window.contentItem, "welcome").visible)
        compare(findChild(window.contentItem, "phaseText"), null)
        verify(world.add("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.9.0.2/32\n\n[Peer]\nPublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = 198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n", "Офис"))
        tryVerify(() => findChild(window.contentItem, "phaseText") !== null)
        const status = findChild(window.contentItem, "phaseText")
        verify(status.visible)
        compare(status.text, world.controller.vpn.statusText)
    }

    SignalSpy { id: settingsAsked; signalName: "openSettings" }

    // The gear asks the window for the settings; the shell answers (shell_test).
    function test_gear_asks_for_the_settings() {
        const window = createTemporaryObject(mainWindow, null)
        window.show()
        verify(waitForRendering(window.contentItem))
        settingsAsked.target = window
        const gear = findChild(window.contentItem, "settingsButton")
        verify(gear)
        mouseClick(gear)
        compare(settingsAsked.count, 1)
    }
}
