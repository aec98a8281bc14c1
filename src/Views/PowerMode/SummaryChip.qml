import QtQuick
import Talvoro

// One chip of a Power Mode card's summary row: a symbol and a text in a capsule; the prompt
// chip is tinted with the accent colour.
Rectangle {
    id: root
    required property string symbol
    required property string text
    property bool accent: false
    // A text too long for this width is elided.
    property real maximumWidth: 1e9

    implicitWidth: Math.min(symbolImage.width + row.spacing + label.implicitWidth + 16, maximumWidth)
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
            id: symbolImage
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbol
            size: 10
            color: root.accent ? StyleConstants.accentColor : StyleConstants.primaryLabelColor
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - 16 - symbolImage.width - row.spacing)
            elide: Text.ElideRight
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: root.accent ? StyleConstants.accentColor : StyleConstants.primaryLabelColor
        }
    }
}
