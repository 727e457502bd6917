import QtQuick
import QtQuick.Layouts
import Pelno

// The home screen without servers: the welcome, or the offer to erase
// unreadable data, about a third down.
ColumnLayout {
    id: noServers

    required property Model model
    // The store's message, its codes kept on one line.
    property string message
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.55)
    signal eraseAsked()
    // A welcome button was pressed: AddView.Paste or AddView.File.
    signal start(int how)

    spacing: 0

    Item { Layout.fillHeight: true }

    // Made only while the data is damaged: most starts never show it.
    Loader {
        id: damagedOffer
        objectName: "damagedOffer"
        active: noServers.model.damaged
        visible: active
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 520
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.fillWidth: true
        sourceComponent: ColumnLayout {
            id: offer
            signal erase()
            // The width the layout gives the loader, which the loader does not pass on.
            width: parent ? parent.width : implicitWidth
            spacing: 10
            Text {
                Layout.fillWidth: true
                text: qsTranslate("Pelno", "Сохранённые данные повреждены и не читаются. Приложение их не изменило.")
                font.pixelSize: 13
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: palette.windowText
            }
            PushButton {
                objectName: "eraseButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTranslate("Pelno", "Удалить данные и начать заново")
                palette.buttonText: Brand.palette.destructive
                onClicked: offer.erase()
                FocusRing { shown: parent.visualFocus }
            }
        }
        Connections {
            target: damagedOffer.item
            ignoreUnknownSignals: true
            function onErase() { noServers.eraseAsked() }
        }
    }

    WelcomeView {
        id: welcome
        objectName: "welcome"
        visible: !noServers.model.damaged
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        onStart: how => noServers.start(how)
    }

    Text {
        objectName: "messageLine"
        visible: noServers.model.message !== ""
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 16
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.maximumWidth: 520
        Layout.fillWidth: true
        text: noServers.message
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 12
        color: noServers.secondary
    }

    Item { Layout.fillHeight: true }
    Item { Layout.fillHeight: true }
}
