import QtQuick
import QtQuick.Controls
import Talvoro

// The onboarding screens' pill button: its label shrinks to 97 % while pressed and springs back.
// A ring inside the pill, in the label's colour, shows where Tab has put the keyboard's focus.
Button {
    id: button
    property color fill: StyleConstants.accentColor
    property color textColor: "white"
    property int fontSize: 16
    implicitWidth: 200
    implicitHeight: 50
    padding: 0
    opacity: enabled ? 1 : 0.5
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font.pixelSize: button.fontSize
        font.weight: Font.DemiBold
        color: button.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: height / 2
        color: button.fill
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: button.textColor
            visible: button.visualFocus
        }
    }
    scale: pressed ? 0.97 : 1.0
    Behavior on scale {
        SpringAnimation { spring: 4.4; damping: 0.3; epsilon: 0.001 }
    }
}
