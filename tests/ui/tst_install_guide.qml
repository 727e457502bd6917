import QtQuick
import QtTest
import Pelno

// Started from the build folder, the home screen opens with the install guide.
TestCase {
    id: test
    name: "InstallGuide"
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

    function test_1_installed_program_shows_no_guide() {
        const home = createTemporaryObject(homeView, test)
        verify(!home.showInstallGuide)
    }

    function test_2_guide_until_done() {
        world.runFromBuildFolder()
        const home = createTemporaryObject(homeView, test)
        verify(home.showInstallGuide)
        const sheet = child(home, "installGuideSheet")
        tryCompare(sheet, "opened", true)
        compare(child(sheet.contentItem, "installBody").text,
                "Запустите установленный Pelno: программа из папки сборки не может управлять туннелем.")
        verify(child(sheet.contentItem, "installApproval").text.indexOf("sudo systemctl enable --now pelno-tunneld") >= 0)
        keyClick(Qt.Key_Return)
        verify(!home.showInstallGuide)
        tryCompare(sheet, "visible", false)
    }
}
