import QtQuick
import QtTest
import Pelno

// One subscription's details: its figures and its removal.
TestCase {
    id: test
    name: "Subscription"
    when: windowShown
    visible: true
    width: 460
    height: 640
    property int dismissed: 0

    Component {
        id: subscriptionView
        SubscriptionView {
            width: 460
            height: 560
            controller: world.controller
            onDismiss: test.dismissed++
        }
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
    function value(view, row) {
        return child(child(view, row), "value").text
    }

    function test_1_an_active_subscription_with_its_figures() {
        const id = world.addSubscription("Семья", ["1|Амстердам|nl", "2|Франкфурт|de"], 12)
        world.setUsage(id, 3, 5, 1536 * 1024 * 1024, 10 * 1024 * 1024 * 1024)
        const view = createTemporaryObject(subscriptionView, test, { subscription: id })
        compare(child(view, "title").text, "Семья")
        compare(value(view, "stateRow"), "Активна")
        compare(child(child(view, "stateRow"), "value").color, Brand.palette.accent)
        compare(child(view, "validityRow").label, "Действует до")
        compare(value(view, "remainingRow"), "12 дн.")
        compare(value(view, "devicesRow"), "3 из 5")
        compare(value(view, "trafficRow"), "1,5 ГБ из 10 ГБ")
        verify(!child(view, "stateSectionFooter").visible)
        verify(!child(view, "emptyServers").visible)
        compare(value(view, "sourceRow"), "vpn.example.net")
        compare(value(view, "refreshedRow"), "3 минуты назад")
    }

    function test_2_a_refused_device() {
        const id = world.addSubscription("Работа", [], 30, "invalid_token")
        const view = createTemporaryObject(subscriptionView, test, { subscription: id })
        compare(value(view, "stateRow"), "Недоступна")
        verify(child(view, "emptyServers").visible)
        verify(!child(view, "devicesRow").visible)
        verify(!child(view, "trafficRow").visible)
        verify(!child(view, "remainingRow").visible)
        compare(child(view, "stateSectionFooter").text,
                "Сервис не узнал это устройство. Обновите подписку позже. Если не поможет, удалите её и добавьте ссылку заново.")
    }

    function test_3_removal_asks_then_closes() {
        const id = world.addSubscription("Удаляемая", [], 30)
        const view = createTemporaryObject(subscriptionView, test, { subscription: id })
        dismissed = 0
        mouseClick(child(view, "removeSubscription"))
        const dialog = child(view, "removalDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "Удалить подписку?")
        mouseClick(child(dialog.footer, "removalCancel"))
        tryCompare(dialog, "visible", false)
        compare(dismissed, 0)

        mouseClick(child(view, "removeSubscription"))
        tryCompare(dialog, "opened", true)
        mouseClick(child(dialog.footer, "removalConfirm"))
        tryVerify(() => dismissed === 1)
    }
}
