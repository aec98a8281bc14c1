import QtQuick
import Talvoro

// One raised key cap with a label; a click presses it briefly.
Item {
    id: cap
    property string text
    readonly property bool dark: StyleConstants.isDark
    readonly property color keyColor: dark ? Qt.rgba(0.2, 0.2, 0.2, 1) : "white"
    implicitWidth: Math.max(label.implicitWidth + 24, implicitHeight)
    implicitHeight: label.implicitHeight + 16
    scale: tap.pressed ? 0.95 : 1
    Behavior on scale { SpringAnimation { spring: 5; damping: 0.3; epsilon: 0.001 } }

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        radius: 8
        color: cap.dark ? "black" : StyleConstants.systemGray
        opacity: 0.3
    }
    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: 2
        radius: 8
        gradient: Gradient {
            GradientStop { position: 0; color: cap.keyColor }
            GradientStop { position: 1; color: Qt.rgba(cap.keyColor.r, cap.keyColor.g, cap.keyColor.b, 0.6) }
        }
        border.color: Qt.rgba(1, 1, 1, cap.dark ? 0.15 : 0.5)
        border.width: 1
    }
    Text {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        text: cap.text
        font.pixelSize: 25
        font.weight: Font.DemiBold
        color: cap.dark ? "white" : "black"
    }
    TapHandler { id: tap }
}
