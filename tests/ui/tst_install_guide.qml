import QtQuick
import QtTest
import Pelno

// Without a running tunnel service the home screen opens with the install
// guide and its start command; wherever the program runs from, a running
// service shows none.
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

    function cleanup() {
        world.setServicePresence(0)
    }

    function child(root, objectName) {
        const found = findChild(root, objectName)
        verify(found !== null, "no " + objectName)
        return found
    }

    function test_1_running_service_shows_no_guide() {
        world.runFromBuildFolder()
        const home = createTemporaryObject(homeView, test)
        verify(!home.showInstallGuide)
        wait(50)
        verify(!child(home, "installGuideSheet").visible)
    }

    function test_2_guide_until_done_data() {
        return [
            { tag: "no socket", presence: 1 },
            { tag: "stale socket", presence: 2 },
        ]
    }

    function test_2_guide_until_done(data) {
        world.setServicePresence(data.presence)
        const home = createTemporaryObject(homeView, test)
        verify(home.showInstallGuide)
        const sheet = child(home, "installGuideSheet")
        tryCompare(sheet, "opened", true)
        compare(child(sheet.contentItem, "installBody").text,
                "Служба туннеля pelno-tunneld не установлена или не запущена, а без неё Pelno не может подключиться.")
        verify(child(sheet.contentItem, "installApproval").text.indexOf("sudo systemctl enable --now pelno-tunneld") >= 0)
        keyClick(Qt.Key_Return)
        verify(!home.showInstallGuide)
        tryCompare(sheet, "visible", false)
    }

    function test_3_refused_account_has_no_guide() {
        world.setServicePresence(3)
        const home = createTemporaryObject(homeView, test)
        verify(!home.showInstallGuide)
    }

    function test_4_service_gone_later_brings_guide_back() {
        const home = createTemporaryObject(homeView, test)
        verify(!home.showInstallGuide)
        world.setServicePresence(1)
        verify(home.showInstallGuide)
        tryCompare(child(home, "installGuideSheet"), "opened", true)
        world.setServicePresence(0)
        verify(!home.showInstallGuide)
    }

    // The command is picked up with the mouse as a terminal's user would, the sentence before it left out.
    function test_5_the_command_is_selected_by_dragging_over_it() {
        world.setServicePresence(1)
        const home = createTemporaryObject(homeView, test)
        const sheet = child(home, "installGuideSheet")
        tryCompare(sheet, "opened", true)
        const command = child(sheet.contentItem, "approvalCommand")
        compare(command.text, "sudo systemctl enable --now pelno-tunneld")
        compare(command.selectedText, "")
        const start = (command.width - command.contentWidth) / 2
        mousePress(command, start + 1, command.height / 2)
        mouseMove(command, start + command.contentWidth / 2, command.height / 2)
        mouseMove(command, command.width - 1, command.height / 2)
        mouseRelease(command, command.width - 1, command.height / 2)
        compare(command.selectedText, "sudo systemctl enable --now pelno-tunneld")
        compare(command.text, "sudo systemctl enable --now pelno-tunneld")
    }
}
