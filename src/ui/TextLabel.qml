import QtQuick

// A text in the palette's text and link colours, as Fusion's label.
Text {
    color: palette.windowText
    linkColor: palette.link
}
