import QtQuick
import QtQuick.Layouts
import Pelno

// Shown while the tunnel service is not installed or not running, with the
// command that starts it.
Item {
    id: guide

    property string appName: Brand.appDisplayName
    signal done()
    // The service's help, with the commands that check and restart it.
    signal openHelp()

    readonly property color primary: palette.windowText
    implicitWidth: 350
    implicitHeight: column.implicitHeight + 48

    Keys.onReturnPressed: guide.done()
    Keys.onEnterPressed: guide.done()
    Component.onCompleted: forceActiveFocus()

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        BrandMark {
            Layout.alignment: Qt.AlignHCenter
            size: 56
        }
        Text {
            Layout.fillWidth: true
            text: Texts.format(qsTranslate("Pelno", "Установка %@"), [guide.appName])
            font.pixelSize: 20
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: guide.primary
        }
        Text {
            objectName: "installBody"
            Layout.fillWidth: true
            text: Texts.format(qsTranslate("Pelno", "Служба туннеля pelno-tunneld не установлена или не запущена, а без неё %@ не может подключиться."), [guide.appName])
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: guide.primary
        }
        ApprovalText {
            objectName: "installApproval"
            Layout.fillWidth: true
        }
        PushButton {
            objectName: "installHelp"
            Layout.alignment: Qt.AlignHCenter
            text: qsTranslate("Pelno", "Как включить службу")
            onClicked: guide.openHelp()
        }
        PushButton {
            objectName: "installDone"
            Layout.alignment: Qt.AlignHCenter
            text: qsTranslate("Pelno", "Готово")
            highlighted: true
            onClicked: guide.done()
        }
    }
}
