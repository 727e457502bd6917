import QtQuick
import QtTest
import Pelno

// Removing the last server brings the welcome back, made anew, and its buttons still open the add sheet.
TestCase {
    id: test
    name: "HomeLastRemoved"
    when: windowShown
    visible: true
    width: 460
    height: 640
    readonly property string ownServer: "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.9.0.2/32\n\n[Peer]\nPublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = 198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n"

    Component { id: homeView; HomeView { width: 420; height: 640; controller: world.controller } }
    ServerRows { id: rows; controller: world.controller }
    function test_theWelcomeReturnsWorking() {
        verify(world.settle())
        world.setLanguage("ru")
        verify(world.add(ownServer, "Офис"))
        const home = createTemporaryObject(homeView, test)
        verify(findChild(home, "caseA").visible)
        rows.remove(world.controller.model.selectedID)
        tryVerify(() => findChild(home, "caseB").visible)
        tryVerify(() => findChild(home, "welcome") !== null && findChild(home, "welcome").visible)
        mouseClick(findChild(home, "pasteLinkButton"))
        tryVerify(() => findChild(home, "addSheet").visible)
    }
}
