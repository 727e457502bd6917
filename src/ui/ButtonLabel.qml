import QtQuick
import Pelno

// A button's symbol and text side by side, the pair centred in the label, as
// Qt Quick Controls lay out an icon beside a text.
Item {
    id: label

    required property Clickable control
    property color color: control.palette.buttonText
    readonly property bool hasSymbol: control.icon.source != ""
    readonly property bool hasText: control.text !== ""
    readonly property real symbolWidth: hasSymbol ? control.icon.width : 0
    readonly property real gap: hasSymbol && hasText ? control.spacing : 0

    implicitWidth: symbolWidth + gap + (hasText ? title.implicitWidth : 0)
    implicitHeight: Math.max(hasSymbol ? control.icon.height : 0, hasText ? title.implicitHeight : 0)

    SymbolImage {
        id: symbol
        visible: label.hasSymbol
        x: (label.width - label.implicitWidth) / 2
        y: (label.height - height) / 2
        width: label.control.icon.width
        height: label.control.icon.height
        source: label.control.icon.source
        color: label.control.icon.color
    }
    Text {
        id: title
        visible: label.hasText
        x: (label.width - label.implicitWidth) / 2 + label.symbolWidth + label.gap
        y: (label.height - implicitHeight) / 2
        text: label.control.text
        font: label.control.font
        color: label.color
    }
}
