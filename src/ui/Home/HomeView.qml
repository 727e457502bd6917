import QtQuick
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
    // The store's message and the VPN's problem, one a line.
    readonly property string messages: unbroken(model.message !== "" && vpn.problem !== ""
                                                ? model.message + "\n" + vpn.problem : model.message + vpn.problem)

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
        SymbolButton {
            objectName: "settingsButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            icon.source: Qt.resolvedUrl("../icons/gearshape.svg")
            icon.color: home.primary
            icon.width: 20
            icon.height: 20
            Accessible.name: qsTranslate("Pelno", "Настройки")
            tip: qsTranslate("Pelno", "Настройки")
            onClicked: home.openSettings()
            FocusRing { shown: parent.visualFocus; inset: 1 }
        }
        SymbolButton {
            objectName: "addButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            icon.source: Qt.resolvedUrl("../icons/plus.svg")
            icon.color: home.primary
            icon.width: 20
            icon.height: 20
            Accessible.name: qsTranslate("Pelno", "Добавить")
            tip: qsTranslate("Pelno", "Добавить сервер")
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
        Component.onCompleted: setSource(Qt.resolvedUrl("ServersCase.qml"),
                                         { controller: home.controller, phase: phase, live: live, card: card,
                                           messages: home.messages })
        Binding { target: caseA.item; when: caseA.item !== null; property: "messages"; value: home.messages }
        Connections {
            target: caseA.item
            ignoreUnknownSignals: true
            function onServersAsked() { home.showServers = true }
            function onAddAsked() { home.addStart = 0; home.showAdd = true }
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
