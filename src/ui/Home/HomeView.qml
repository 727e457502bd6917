import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Pelno

// The main window's content: the connect button, the state in words, the
// messages and the selected server's card; the sheets for the server list,
// adding servers and the install guide.
Item {
    id: home

    required property Controller controller
    readonly property Model model: controller.model
    readonly property VPN vpn: controller.vpn
    readonly property TunnelExtension tunnelExtension: controller.tunnelExtension

    property bool showServers: false
    property bool showInstallGuide: tunnelExtension.serviceMissing
    property bool showAdd: false
    property int addStart: 0
    property var prefill: null
    property bool confirmErase: false

    readonly property bool hasGroups: card.hasGroups
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.55)
    readonly property string appName: Brand.appDisplayName

    signal openSettings()

    // An error's code in brackets ("[pelno-tunneld 1]") stays on one line.
    function unbroken(text) {
        return text.replace(/\[[^\]\n]*\]/g, code => code.replace(/ /g, "\u00a0").replace(/-/g, "\u2011"))
    }

    HomePhase { id: phase; controller: home.controller }
    LiveFigures {
        id: live
        phase: phase
        // A hidden or minimised window shows nothing, so nothing needs to tick.
        visible: home.Window.window !== null && home.Window.window.visible
                 && home.Window.window.visibility !== Window.Minimized
    }
    ServerCard { id: card; model: home.model }

    // A service found missing again (a connect that failed for it) brings the guide back.
    Connections {
        target: home.tunnelExtension
        function onServiceMissingChanged() { home.showInstallGuide = home.tunnelExtension.serviceMissing }
    }

    // An opened file or link: close every sheet, then offer the text once they are gone.
    IncomingWatch {
        model: home.model
        onArrived: {
            home.showInstallGuide = false
            home.showServers = false
            home.showAdd = false
        }
        onHandedOver: function(offer) { home.prefill = offer }
    }

    // The window's background with a green glow behind the button while connected.
    Rectangle { anchors.fill: parent; color: Brand.palette.windowBackground }
    // Made the first time the tunnel is up, then kept: most starts never show it.
    Loader {
        id: glowLoader
        anchors.fill: parent
        function make() {
            if (phase.connected && !item) setSource(Qt.resolvedUrl("Glow.qml"), { shown: true })
        }
        Component.onCompleted: make()
        Connections {
            target: phase
            function onConnectedChanged() { glowLoader.make() }
        }
        Binding { target: glowLoader.item; when: glowLoader.item !== null; property: "shown"; value: phase.connected }
    }

    // The toolbar: settings at the leading edge, adding at the trailing one.
    // First in the file, so Tab reaches it first, as the eye does.
    Item {
        id: toolbar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 44
        ToolButton {
            objectName: "settingsButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "../icons/gearshape.svg"
            icon.color: home.primary
            icon.width: 20
            icon.height: 20
            Accessible.name: qsTranslate("Pelno", "Настройки")
            ToolTip.visible: hovered
            ToolTip.text: qsTranslate("Pelno", "Настройки")
            onClicked: home.openSettings()
            FocusRing { shown: parent.visualFocus; inset: 1 }
        }
        ToolButton {
            objectName: "addButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "../icons/plus.svg"
            icon.color: home.primary
            icon.width: 20
            icon.height: 20
            Accessible.name: qsTranslate("Pelno", "Добавить")
            ToolTip.visible: hovered
            ToolTip.text: qsTranslate("Pelno", "Добавить сервер")
            onClicked: { home.addStart = 0; home.showAdd = true }
            FocusRing { shown: parent.visualFocus; inset: 1 }
        }
    }

    // Case A: servers exist. Only the case shown is made.
    Loader {
        id: caseA
        objectName: "caseA"
        active: home.hasGroups
        visible: active
        anchors.fill: parent
        anchors.topMargin: toolbar.height
        anchors.bottomMargin: 16
        sourceComponent: ColumnLayout {
            spacing: 0

            Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }

            ConnectButton {
                id: connectButton
                objectName: "connectButton"
                Layout.alignment: Qt.AlignHCenter
                on: phase.on
                busy: phase.busy
                held: home.vpn.killSwitchHeld
                enabled: home.controller.canToggle
                onClicked: {
                    if (!home.controller.toggle()) {
                        home.addStart = 0
                        home.showAdd = true
                    }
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
                    text: phase.text
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: phase.connected ? Brand.palette.accent : home.primary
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
                        text: live.elapsed
                        font.pixelSize: 14
                        color: home.secondary
                        opacity: phase.connected && home.vpn.online && live.counting ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
                    }
                    Text {
                        id: hint
                        objectName: "hint"
                        anchors.centerIn: parent
                        text: qsTranslate("Pelno", "Добавьте сервер, чтобы подключиться")
                        font.pixelSize: 12
                        color: home.secondary
                        opacity: elapsed.opacity === 0 && !card.selected ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
                    }
                }

                // The engine's own figures while the tunnel is up.
                Text {
                    objectName: "liveFigures"
                    Layout.alignment: Qt.AlignHCenter
                    visible: opacity > 0
                    opacity: phase.connected && home.vpn.online && live.counting && live.traffic !== "" ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
                    text: live.handshake + "\n" + live.traffic
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 11
                    color: home.secondary
                    lineHeight: 1.15
                }
            }

            // The approval notice, or the messages.
            Rectangle {
                objectName: "approvalNotice"
                visible: home.tunnelExtension.awaitingApproval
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
                    Button {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTranslate("Pelno", "Как включить службу")
                        onClicked: home.tunnelExtension.openSettings()
                        FocusRing { shown: parent.visualFocus }
                    }
                }
            }
            TextEdit {
                objectName: "messages"
                readonly property string joined: [home.model.message, home.vpn.problem].filter(t => t !== "").join("\n")
                visible: !home.tunnelExtension.awaitingApproval && joined !== ""
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.maximumWidth: 520
                Layout.fillWidth: true
                Layout.maximumHeight: font.pixelSize * 1.4 * 6
                clip: true
                text: home.unbroken(joined)
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                horizontalAlignment: TextEdit.AlignHCenter
                font.pixelSize: 12
                color: home.secondary
            }

            Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }

            ServerCardButton {
                objectName: "serverCard"
                server: card
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 520
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                onClicked: {
                    if (home.hasGroups) home.showServers = true
                    else home.showAdd = true
                }
            }
        }
    }

    // Case B: no servers yet, the welcome content or the damaged-data offer about a third down.
    Loader {
        id: caseB
        objectName: "caseB"
        active: !home.hasGroups
        visible: active
        anchors.fill: parent
        anchors.topMargin: toolbar.height
        Component.onCompleted: setSource(Qt.resolvedUrl("NoServers.qml"),
                                         { model: home.model, message: home.unbroken(home.model.message) })
        Binding { target: caseB.item; when: caseB.item !== null; property: "message"; value: home.unbroken(home.model.message) }
        Connections {
            target: caseB.item
            ignoreUnknownSignals: true
            function onEraseAsked() { home.confirmErase = true }
            function onStart(how) { home.addStart = how; home.showAdd = true }
        }
    }

    // Sheets. Each screen is read from its file when its sheet first opens.
    Sheet {
        id: installGuideSheet
        objectName: "installGuideSheet"
        open: home.showInstallGuide
        onDismissed: home.showInstallGuide = false
        source: Qt.resolvedUrl("InstallGuide.qml")
        properties: ({ appName: home.appName })
        Connections {
            target: installGuideSheet.content
            function onDone() { home.showInstallGuide = false }
            function onOpenHelp() { home.tunnelExtension.openSettings() }
        }
    }
    Sheet {
        id: serversSheet
        objectName: "serversSheet"
        open: home.showServers
        onDismissed: home.showServers = false
        source: Qt.resolvedUrl("../ServersView.qml")
        properties: ({ width: 420, height: 520, controller: home.controller })
        Connections {
            target: serversSheet.content
            function onChoose(id) {
                home.showServers = false
                home.controller.select(id)
            }
            function onDismiss() { home.showServers = false }
        }
    }
    Sheet {
        id: addSheet
        objectName: "addSheet"
        open: home.showAdd
        onDismissed: home.showAdd = false
        source: Qt.resolvedUrl("../AddView.qml")
        properties: ({ controller: home.controller, start: home.addStart })
        Connections {
            target: addSheet.content
            function onDismiss() { home.showAdd = false }
        }
    }
    Sheet {
        id: prefilledAddSheet
        objectName: "prefilledAddSheet"
        open: home.prefill !== null
        onDismissed: home.prefill = null
        source: Qt.resolvedUrl("../AddView.qml")
        properties: ({ controller: home.controller, incoming: home.prefill, start: 0 })
        Connections {
            target: prefilledAddSheet.content
            function onDismiss() { home.prefill = null }
        }
    }

    // Made when first asked for, then kept.
    Loader {
        id: eraseLoader
        Connections {
            target: home
            function onConfirmEraseChanged() {
                if (home.confirmErase && !eraseLoader.item)
                    eraseLoader.setSource(Qt.resolvedUrl("EraseDialog.qml"),
                                          { model: home.model, windowWidth: home.width, shown: true })
            }
        }
        Binding { target: eraseLoader.item; when: eraseLoader.item !== null; property: "shown"; value: home.confirmErase }
        Binding { target: eraseLoader.item; when: eraseLoader.item !== null; property: "windowWidth"; value: home.width }
        Connections {
            target: eraseLoader.item
            ignoreUnknownSignals: true
            function onDismissed() { home.confirmErase = false }
        }
    }
}
