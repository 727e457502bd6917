import QtQuick
import QtTest
import Pelno

// Unreadable stored data: the offer to erase it replaces the welcome.
TestCase {
    id: test
    name: "HomeDamaged"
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
        world.damageStore()
        verify(world.controller.model.damaged)
    }

    function child(root, objectName) {
        const found = findChild(root, objectName)
        verify(found !== null, "no " + objectName)
        return found
    }

    function test_1_cancel_leaves_everything_as_it_is() {
        const home = createTemporaryObject(homeView, test)
        verify(child(home, "caseB").visible)
        verify(child(home, "damagedOffer").visible)
        verify(!child(home, "welcome").visible)
        mouseClick(child(home, "eraseButton"))
        const dialog = child(home, "eraseDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "Удалить сохранённые данные?")
        mouseClick(child(dialog.footer, "eraseCancel"))
        tryCompare(dialog, "visible", false)
        verify(!home.confirmErase)
        verify(world.controller.model.damaged)
        verify(child(home, "damagedOffer").visible)
    }

    function test_2_erase_starts_afresh() {
        const home = createTemporaryObject(homeView, test)
        mouseClick(child(home, "eraseButton"))
        const dialog = child(home, "eraseDialog")
        tryCompare(dialog, "opened", true)
        mouseClick(child(dialog.footer, "eraseConfirm"))
        tryVerify(() => !world.controller.model.damaged)
        verify(world.controller.model.ready)
        compare(world.controller.model.message, "")
        verify(!child(home, "damagedOffer").visible)
        verify(child(home, "welcome").visible)
    }
}
