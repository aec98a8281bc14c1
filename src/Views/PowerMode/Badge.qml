import QtQuick
import Talvoro

// A small capsule badge: "Default" on the accent colour, "Disabled" outlined.
Rectangle {
    id: root
    required property string text
    property bool accent: true

    implicitWidth: label.implicitWidth + (accent ? 12 : 16)
    implicitHeight: label.implicitHeight + (accent ? 4 : 8)
    radius: height / 2
    color: accent ? StyleConstants.accentColor : StyleConstants.controlBackgroundColor
    border.width: accent ? 0 : 0.5
    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4)

    Text {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        text: root.text
        font.pixelSize: 11
        font.weight: Font.Medium
        color: root.accent ? "white" : StyleConstants.secondaryLabelColor
    }
}
