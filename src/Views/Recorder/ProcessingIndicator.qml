import QtQuick

// A 288-degree arc (10 % to 90 % of a circle) in a 14-point frame, stroked 1.7 wide, one
// clockwise turn a second while shown.
Item {
    id: indicator
    property color color: "white"
    width: 14
    height: 14

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = indicator.color
            ctx.lineWidth = 1.7
            ctx.lineCap = "round"
            var r = (width - 1.7) / 2
            var start = -Math.PI / 2 + 0.1 * 2 * Math.PI
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, start, start + 0.8 * 2 * Math.PI, false)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: indicator.visible
        }
    }
}
