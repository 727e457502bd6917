import QtQuick
import QtQuick.Shapes

// The power symbol: a ring open at the top with a bar through the gap.
Shape {
    id: symbol

    property color color: "black"
    property real size: 60
    readonly property real stroke: size * 0.1

    width: size
    height: size
    layer.enabled: true; layer.samples: 4

    ShapePath {
        fillColor: "transparent"
        strokeColor: symbol.color
        strokeWidth: symbol.stroke
        capStyle: ShapePath.RoundCap
        PathAngleArc {
            centerX: symbol.size / 2
            centerY: symbol.size * 0.54
            radiusX: symbol.size * 0.36
            radiusY: radiusX
            startAngle: -55
            sweepAngle: 290
        }
    }
    ShapePath {
        fillColor: "transparent"
        strokeColor: symbol.color
        strokeWidth: symbol.stroke
        capStyle: ShapePath.RoundCap
        startX: symbol.size / 2
        startY: symbol.size * 0.08
        PathLine {
            x: symbol.size / 2
            y: symbol.size * 0.48
        }
    }
}
