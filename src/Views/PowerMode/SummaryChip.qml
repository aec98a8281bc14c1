import QtQuick
import Talvoro

// One chip of a Power Mode card's summary row: a symbol and a text in a capsule; the prompt
// chip is tinted with the accent colour.
Rectangle {
    id: root
    required property string symbol
    required property string text
    property bool accent: false

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: accent ? Qt.rgba(StyleConstants.accentColor.r, StyleConstants.accentColor.g,
                            StyleConstants.accentColor.b, 0.1)
                  : StyleConstants.controlBackgroundColor
    border.width: accent ? 0 : 0.5
    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        SystemImage {
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbol
            size: 10
            color: root.accent ? StyleConstants.accentColor : StyleConstants.primaryLabelColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: root.accent ? StyleConstants.accentColor : StyleConstants.primaryLabelColor
        }
    }
}
