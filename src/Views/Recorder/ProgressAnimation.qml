pragma ComponentBehavior: Bound
import QtQuick
import Talvoro

// Five dots (3.5 pt, 2 apart); dots up to currentDot lit. Steps every animationSpeed seconds
// while shown: 1, 2, 3, 4, 5 lit, then none, and again.
Row {
    id: dots
    property real animationSpeed: 0.12
    property int currentDot: 0
    spacing: 2

    Repeater {
        model: 5
        Rectangle {
            required property int index
            width: 3.5
            height: 3.5
            radius: 1.75
            color: Qt.rgba(1, 1, 1, index <= dots.currentDot ? 0.8 : 0.2)
        }
    }

    Timer {
        interval: Math.round(dots.animationSpeed * 1000)
        repeat: true
        running: dots.visible
        onTriggered: dots.currentDot = RecorderMetrics.nextProgressDot(dots.currentDot)
    }
}
