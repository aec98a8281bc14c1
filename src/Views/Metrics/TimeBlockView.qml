import QtQuick
import QtQuick.Layouts
import Talvoro

// One duration of the efficiency panel: symbol, the duration and its label on a tinted field.
Rectangle {
    id: block
    required property string durationText
    required property string label
    required property string icon
    required property color tint

    implicitHeight: row.implicitHeight + 32
    implicitWidth: row.implicitWidth + 48
    radius: 16
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        spacing: 16
        SystemImage {
            name: block.icon
            color: block.tint
            size: 24
        }
        ColumnLayout {
            spacing: 4
            Text {
                textFormat: Text.PlainText
                text: block.durationText
                font.pixelSize: 24
                font.bold: true
                color: StyleConstants.primaryLabelColor
            }
            Text {
                textFormat: Text.PlainText
                text: block.label
                font.pixelSize: 12
                font.weight: Font.Black
                font.letterSpacing: 2
                color: StyleConstants.secondaryLabelColor
            }
        }
        Item { Layout.fillWidth: true }
    }
}
