import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelno

// Shown at start while the program runs from outside its installed place:
// only the installed program may use the tunnel service.
Item {
    id: guide

    property string appName: Brand.appDisplayName
    signal done()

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
            text: qsTranslate("Pelno", "Установка %@").replace("%@", guide.appName)
            font.pixelSize: 20
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: guide.primary
        }
        Text {
            objectName: "installBody"
            Layout.fillWidth: true
            text: qsTranslate("Pelno", "Запустите установленный %@: программа из папки сборки не может управлять туннелем.").replace("%@", guide.appName)
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: guide.primary
        }
        ApprovalText {
            objectName: "installApproval"
            Layout.fillWidth: true
        }
        Button {
            objectName: "installDone"
            Layout.alignment: Qt.AlignHCenter
            text: qsTranslate("Pelno", "Готово")
            highlighted: true
            onClicked: guide.done()
        }
    }
}
