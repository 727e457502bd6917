import QtQuick
import QtQuick.Layouts
import Pelno

// What the main window shows while there is no server yet.
ColumnLayout {
    id: welcome
    // A button was pressed: AddView.Paste or AddView.File.
    signal start(int how)

    spacing: 0

    BrandMark {
        size: 84
        Layout.alignment: Qt.AlignHCenter
    }
    TextLabel {
        text: Brand.appDisplayName
        font.pixelSize: 26
        font.bold: true
        Layout.topMargin: 12
        Layout.alignment: Qt.AlignHCenter
    }
    TextLabel {
        text: qsTranslate("Pelno", "Клиент AmneziaWG")
        font.pixelSize: 12
        color: palette.placeholderText
        Layout.alignment: Qt.AlignHCenter
    }
    TextLabel {
        text: qsTranslate("Pelno", "Добавьте сервер, чтобы подключиться.")
        font.pixelSize: 14
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.topMargin: 20
        Layout.leftMargin: 32
        Layout.rightMargin: 32
        Layout.fillWidth: true
    }
    ColumnLayout {
        spacing: 10
        Layout.topMargin: 28
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.maximumWidth: 320
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignHCenter

        WelcomeButton {
            objectName: "pasteLinkButton"
            text: qsTranslate("Pelno", "Вставить ссылку или ключ")
            icon.source: Qt.resolvedUrl("icons/link.svg")
            prominent: true
            onClicked: welcome.start(AddView.Paste)
        }
        WelcomeButton {
            objectName: "openFileButton"
            text: qsTranslate("Pelno", "Открыть файл .conf")
            icon.source: Qt.resolvedUrl("icons/doc.svg")
            onClicked: welcome.start(AddView.File)
        }
    }
    PrivacyLink {
        Layout.topMargin: 16
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.alignment: Qt.AlignHCenter
    }

    component WelcomeButton: Clickable {
        id: control
        property bool prominent: false
        implicitWidth: label.implicitWidth + leftPadding + rightPadding
        implicitHeight: label.implicitHeight + topPadding + bottomPadding
        Layout.fillWidth: true
        topPadding: 11
        bottomPadding: 11
        spacing: 8
        font.pixelSize: 14
        font.weight: Font.DemiBold
        icon.width: 16
        icon.height: 16
        icon.color: control.prominent ? Brand.palette.welcomeBackground : Brand.palette.accent
        Rectangle {
            anchors.fill: parent
            radius: 11
            color: control.prominent ? Brand.palette.accent : Brand.palette.controlBackground
            opacity: control.down ? 0.8 : 1
        }
        ButtonLabel {
            id: label
            control: control
            x: control.leftPadding
            y: control.topPadding
            width: control.availableWidth
            height: control.availableHeight
            color: control.prominent ? Brand.palette.welcomeBackground : Brand.palette.accent
        }
        FocusRing { shown: control.visualFocus; radius: 14; z: 1 }
    }
}
