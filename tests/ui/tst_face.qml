import QtQuick
import QtTest
import Pelno

// What every screen binds: the controller's objects with their typed state.
TestCase {
    name: "Face"

    function initTestCase() {
        verify(world.settle())
    }

    function test_objects() {
        verify(world.controller.model !== null)
        verify(world.controller.vpn !== null)
        verify(world.controller.tunnelExtension !== null)
        compare(world.controller.tunnelExtension.awaitingApproval, false)
    }

    function test_status_is_an_enum() {
        compare(world.controller.vpn.status, Tunnel.Status.Invalid)
        compare(world.controller.vpn.answer, VPN.Answer.None)
        compare(world.controller.vpn.statusText.length > 0, true)
    }

    function test_busy_is_read_only() {
        compare(world.controller.model.busy, false)
        let refused = false
        try {
            world.controller.model.busy = true
        } catch (error) {
            refused = true
        }
        verify(refused)
        compare(world.controller.model.busy, false)
    }

    function test_incoming_offer() {
        const model = world.controller.model
        compare(model.hasIncoming, false)
        world.offer("[Interface]\n", "Дача")
        compare(model.hasIncoming, true)
        compare(model.incoming.text, "[Interface]\n")
        compare(model.incoming.name, "Дача")
        model.clearIncoming()
        compare(model.hasIncoming, false)
        compare(model.incoming.text, "")
    }

    function test_brand() {
        compare(Brand.appDisplayName, "Pelno")
        compare(Brand.markPoints.length, 5)
        compare(Brand.markPoints[4], Qt.point(86, 30))
        verify(Brand.palette.accent.a > 0)
        compare(Brand.palette.brandGradient.length, 2)
    }
}
