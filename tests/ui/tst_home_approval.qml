import QtQuick
import QtTest
import Pelno

// The tunnel service waits for the user: the notice says how to enable it,
// and the connect button stays usable to give up.
TestCase {
    id: test
    name: "HomeApproval"
    when: windowShown
    visible: true
    width: 460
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

    function test_approval_notice_and_giving_up() {
        world.holdActivation()
        const home = createTemporaryObject(homeView, test)
        const button = child(home, "connectButton")
        mouseClick(button)
        tryVerify(function() { return world.controller.vpn.preparing })
        verify(!button.enabled) // preparing, nothing to approve yet
        verify(world.askApproval())
        tryCompare(world.controller.tunnelExtension, "awaitingApproval", true)
        verify(child(home, "approvalNotice").visible)
        verify(!child(home, "messages").visible)
        compare(child(home, "approvalText").text.indexOf("sudo systemctl enable --now pelno-tunneld") >= 0, true)
        verify(button.enabled)

        mouseClick(button)
        tryCompare(world.controller, "preparing", false)
        verify(!world.controller.tunnelExtension.awaitingApproval)
        verify(!child(home, "approvalNotice").visible)
        compare(world.controller.model.message, "") // a cancellation is not a failure
        tryCompare(child(home, "phaseText"), "text", "Отключено", 3000)
    }
}
