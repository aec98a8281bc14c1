import QtQuick
import Talvoro

// A slim bar filled to `value` (0...1), as the download progress draws it.
Item {
    id: bar
    property real value: 0
    implicitHeight: 6

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: palette.mid
        opacity: 0.3
    }
    Rectangle {
        objectName: "progressFill"
        height: parent.height
        width: parent.width * Math.max(0, Math.min(1, bar.value))
        radius: 4
        color: palette.highlight
    }
}
