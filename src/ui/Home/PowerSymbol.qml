import QtQuick
import Pelno

// The power symbol: a ring open at the top with a bar through the gap.
PowerGlyph {
    property real size: 60

    width: size
    height: size
}
