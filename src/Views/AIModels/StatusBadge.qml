import QtQuick
import QtQuick.Controls
import Talvoro

// A short state on a capsule. Styles: "accent" (white on the accent colour), "neutral" (the
// label colour on the quaternary one), "blue", "green", "orange" (the colour on its own 20 %
// tint; "orange" with "solid": white on 80 % orange). An empty text shows nothing.
Rectangle {
    id: badge
    required property string text
    required property string badgeStyle
    property bool solid: false

    readonly property color tone: badgeStyle === "blue" ? StyleConstants.systemBlue
                                : badgeStyle === "green" ? StyleConstants.systemGreen
                                : badgeStyle === "orange" ? StyleConstants.systemOrange
                                : StyleConstants.accentColor
    visible: text.length > 0
    implicitWidth: visible ? label.implicitWidth + 12 : 0
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: badgeStyle === "neutral" ? StyleConstants.quaternaryLabelColor
         : badgeStyle === "accent" ? StyleConstants.accentColor
         : solid ? Qt.rgba(tone.r, tone.g, tone.b, 0.8)
         : Qt.rgba(tone.r, tone.g, tone.b, 0.2)

    Label {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        text: badge.text
        font.pixelSize: 11
        font.weight: Font.Medium
        color: badge.badgeStyle === "neutral" ? StyleConstants.primaryLabelColor
             : (badge.badgeStyle === "accent" || badge.solid) ? "white"
             : badge.tone
    }
}
