import QtQuick
import QtQuick.Templates as T

// A label in the palette's text and link colours, as Fusion's.
T.Label {
    color: palette.windowText
    linkColor: palette.link
}
