import QtQuick
import Talvoro

// The title line of a section of the Power Mode editor: bold, at the leading edge, 8 points
// of space below it.
Item {
    id: root
    required property string title
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 8

    Text {
        id: label
        width: root.width
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.bold: true
        color: StyleConstants.primaryLabelColor
        horizontalAlignment: Text.AlignLeft
    }
}
