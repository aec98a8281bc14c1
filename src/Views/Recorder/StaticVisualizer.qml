pragma ComponentBehavior: Bound
import QtQuick

// Twelve low bars (3.5 x 5, 2.3 apart) for a recorder that is not recording.
Row {
    id: bars
    property color color: "white"
    readonly property int barCount: 12
    readonly property real barWidth: 3.5
    readonly property real staticHeight: 5.0
    spacing: 2.3

    Repeater {
        model: bars.barCount
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: bars.barWidth
            height: bars.staticHeight
            radius: 1.7
            color: bars.color
        }
    }
}
