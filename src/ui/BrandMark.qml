import QtQuick
import QtQuick.Shapes
import Pelno

// The drawn brand mark, filled with the brand gradient from the top-leading
// to the bottom-trailing corner.
Item {
    id: mark
    property real size: 84
    property color startColor: Brand.palette.brandGreen
    property color endColor: Brand.palette.accent

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    BrandMarkGeometry {
        id: geometry
        size: mark.width
    }

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeWidth: -1
            fillRule: ShapePath.WindingFill
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: mark.width
                y2: mark.height
                GradientStop { position: 0; color: mark.startColor }
                GradientStop { position: 1; color: mark.endColor }
            }
            PathSvg { path: geometry.outline }
        }
    }
}
