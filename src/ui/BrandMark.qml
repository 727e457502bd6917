import QtQuick
import Pelno

// The drawn brand mark, filled with the brand gradient from the top-leading
// to the bottom-trailing corner.
BrandMarkArt {
    property real size: 84

    implicitWidth: size
    implicitHeight: size
    startColor: Brand.palette.brandGreen
    endColor: Brand.palette.accent
    Accessible.ignored: true
}
