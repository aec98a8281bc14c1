import QtQuick
import Talvoro

// The tinted background of the analysis cards: the accent colour at 28 % at the top, fading
// into the window colour at 19 % from 60 % of the height down, a faint border (as dark as two
// layers of the quaternary label colour at three times its opacity) and a soft shadow below.
Item {
    id: background
    required property color tint

    // The body is almost clear, and so is its shadow.
    SoftShadow {
        anchors.fill: body
        cornerRadius: 12
        offsetY: 3
        blurRadius: 5
        color: Qt.rgba(0, 0, 0, 0.05 * 0.3)
    }
    Item {
        id: body
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            radius: 12
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(background.tint.r, background.tint.g, background.tint.b, 0.28) }
                GradientStop {
                    position: 0.6
                    color: Qt.rgba(StyleConstants.windowBackgroundColor.r, StyleConstants.windowBackgroundColor.g,
                                   StyleConstants.windowBackgroundColor.b, 0.19)
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: 1
            readonly property real borderOpacity: StyleConstants.quaternaryLabelColor.a * 3
            border.color: Qt.rgba(StyleConstants.quaternaryLabelColor.r, StyleConstants.quaternaryLabelColor.g,
                                  StyleConstants.quaternaryLabelColor.b, borderOpacity * (2 - borderOpacity))
        }
    }
}
