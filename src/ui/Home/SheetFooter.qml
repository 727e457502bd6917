import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelno

// The bottom bar of a sheet with its one default button.
ColumnLayout {
    id: bar
    signal done()
    spacing: 0
    readonly property color primary: palette.windowText
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(bar.primary.r, bar.primary.g, bar.primary.b, 0.1) }
    Button {
        objectName: "doneButton"
        Layout.alignment: Qt.AlignRight
        Layout.margins: 12
        text: qsTranslate("Pelno", "Готово")
        highlighted: true
        onClicked: bar.done()
    }
}
