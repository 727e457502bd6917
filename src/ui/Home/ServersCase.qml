import QtQuick
import QtQuick.Layouts
import Pelno

// The home screen with servers: the connect button, the state in words, the
// messages and the selected server's card.
ColumnLayout {
    id: serversCase

    required property Controller controller
    required property HomePhase phase
    required property LiveFigures live
    required property ServerCard card
    // The store's message and the VPN's problem, one a line, their codes kept on one line.
    property string messages
    readonly property VPN vpn: controller.vpn
    readonly property TunnelExtension tunnelExtension: controller.tunnelExtension
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.55)
    // The server list is asked for, or the add sheet (a connect with nothing to use, a card without servers).
    signal serversAsked()
    signal addAsked()

    spacing: 0

    Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }

    ConnectButton {
        id: connectButton
        objectName: "connectButton"
        Layout.alignment: Qt.AlignHCenter
        on: serversCase.phase.on
        busy: serversCase.phase.busy
        held: serversCase.vpn.killSwitchHeld
        enabled: serversCase.controller.canToggle
        onClicked: {
            if (!serversCase.controller.toggle()) serversCase.addAsked()
        }
    }

    ColumnLayout {
        id: status
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 28
        spacing: 6

        Text {
            objectName: "phaseText"
            Layout.alignment: Qt.AlignHCenter
            text: serversCase.phase.text
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: serversCase.phase.connected ? Brand.palette.accent : serversCase.primary
        }

        // A line of fixed height, so the layout does not jump.
        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: Math.max(reserve.implicitWidth, hint.implicitWidth)
            implicitHeight: reserve.implicitHeight
            Text {
                id: reserve
                anchors.centerIn: parent
                text: "0:00:00"
                font.pixelSize: 14
                opacity: 0
                Accessible.ignored: true
            }
            Text {
                id: elapsed
                objectName: "elapsed"
                anchors.centerIn: parent
                text: serversCase.live.elapsed
                font.pixelSize: 14
                color: serversCase.secondary
                opacity: serversCase.phase.connected && serversCase.vpn.online && serversCase.live.counting ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
            }
            Text {
                id: hint
                objectName: "hint"
                anchors.centerIn: parent
                text: qsTranslate("Pelno", "Добавьте сервер, чтобы подключиться")
                font.pixelSize: 12
                color: serversCase.secondary
                opacity: elapsed.opacity === 0 && !serversCase.card.selected ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
            }
        }

        // The engine's own figures while the tunnel is up.
        Text {
            objectName: "liveFigures"
            Layout.alignment: Qt.AlignHCenter
            visible: opacity > 0
            opacity: serversCase.phase.connected && serversCase.vpn.online && serversCase.live.counting && serversCase.live.traffic !== "" ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
            text: serversCase.live.handshake + "\n" + serversCase.live.traffic
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 11
            color: serversCase.secondary
            lineHeight: 1.15
        }
    }

    // The approval notice, or the messages.
    Rectangle {
        objectName: "approvalNotice"
        visible: serversCase.tunnelExtension.awaitingApproval
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 16
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.maximumWidth: 520
        Layout.fillWidth: true
        implicitHeight: notice.implicitHeight + 28
        radius: 14
        color: Brand.palette.controlBackground
        ColumnLayout {
            id: notice
            anchors.fill: parent
            anchors.margins: 14
            spacing: 10
            ApprovalText {
                objectName: "approvalText"
                Layout.fillWidth: true
            }
            PushButton {
                Layout.alignment: Qt.AlignHCenter
                text: qsTranslate("Pelno", "Как включить службу")
                onClicked: serversCase.tunnelExtension.openSettings()
                FocusRing { shown: parent.visualFocus }
            }
        }
    }
    TextEdit {
        objectName: "messages"
        visible: !serversCase.tunnelExtension.awaitingApproval && serversCase.messages !== ""
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 16
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.maximumWidth: 520
        Layout.fillWidth: true
        Layout.maximumHeight: font.pixelSize * 1.4 * 6
        clip: true
        text: serversCase.messages
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        horizontalAlignment: TextEdit.AlignHCenter
        font.pixelSize: 12
        color: serversCase.secondary
    }

    Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }

    ServerCardButton {
        objectName: "serverCard"
        server: serversCase.card
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        Layout.maximumWidth: 520
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        onClicked: {
            if (serversCase.card.hasGroups) serversCase.serversAsked()
            else serversCase.addAsked()
        }
    }
}
