pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Talvoro

// A caption, five dots and the rating with one decimal ("Speed ●●●●○ 9.5"); the filled dots
// take the rating's colour.
Row {
    id: row
    required property string caption
    // 0...10
    required property real value

    readonly property int filled: ModelRatings.filledDots(value)
    readonly property string role: ModelRatings.colorRole(value)
    readonly property color fill: role === "green" ? StyleConstants.systemGreen
                                : role === "yellow" ? StyleConstants.systemYellow
                                : role === "orange" ? StyleConstants.systemOrange
                                : StyleConstants.systemRed
    spacing: 3

    Label {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: row.caption
        font.pixelSize: 11
        font.weight: Font.Medium
        color: StyleConstants.secondaryLabelColor
    }
    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Repeater {
                model: 5
                Rectangle {
                    required property int index
                    width: 6
                    height: 6
                    radius: 3
                    color: index < row.filled ? row.fill : StyleConstants.quaternaryLabelColor
                }
            }
        }
        Label {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: ModelRatings.text(row.value)
            font.pixelSize: 10
            font.weight: Font.Medium
            font.family: "monospace"
            color: StyleConstants.secondaryLabelColor
        }
    }
}
