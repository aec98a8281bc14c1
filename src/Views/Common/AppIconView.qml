import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Talvoro

// The application icon as a hero image: rounded, with a faint white rim and an accent shadow,
// over a soft accent glow. Its parts keep their sizes whatever frame the screen gives it.
Item {
    id: root

    property url iconSource: "qrc:/resources/icons/AppIcon.svg"
    readonly property bool hasIcon: icon.status === Image.Ready

    implicitWidth: 160
    implicitHeight: 160

    Rectangle {
        id: glowCircle
        anchors.centerIn: parent
        width: 160
        height: 160
        radius: 80
        color: Qt.rgba(StyleConstants.accentColor.r, StyleConstants.accentColor.g, StyleConstants.accentColor.b, 0.15)
        visible: false
    }
    Effects.FastBlur {
        anchors.fill: glowCircle
        source: glowCircle
        radius: 60
        transparentBorder: true
    }

    Item {
        id: iconFrame
        anchors.centerIn: parent
        width: 120
        height: 120
        visible: false

        Image {
            id: icon
            anchors.fill: parent
            source: root.iconSource
            sourceSize.width: 240
            sourceSize.height: 240
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
    }
    Rectangle {
        id: iconMask
        anchors.fill: iconFrame
        radius: 30
        visible: false
    }
    Item {
        id: roundedIcon
        anchors.fill: iconFrame
        visible: false
        Effects.OpacityMask {
            anchors.fill: parent
            source: iconFrame
            maskSource: iconMask
        }
        Rectangle {
            anchors.fill: parent
            radius: 30
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.2)
        }
    }
    Effects.DropShadow {
        anchors.fill: roundedIcon
        source: roundedIcon
        visible: root.hasIcon
        transparentBorder: true
        horizontalOffset: 0
        verticalOffset: 0
        radius: 20
        samples: 41
        color: Qt.rgba(StyleConstants.accentColor.r, StyleConstants.accentColor.g, StyleConstants.accentColor.b, 0.3)
    }
}
