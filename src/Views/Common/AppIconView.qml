import QtQuick
import Talvoro

// The application icon as a hero image: rounded, with a faint white rim and an accent shadow,
// over a soft accent glow. Its parts keep their sizes whatever frame the screen gives it.
Item {
    id: root

    property url iconSource: "qrc:/resources/icons/AppIcon.svg"
    readonly property bool hasIcon: icon.ready

    implicitWidth: 160
    implicitHeight: 160

    // The glow: a faint accent disc, blurred far beyond its edge.
    SoftShadow {
        anchors.centerIn: parent
        width: 160
        height: 160
        cornerRadius: 80
        blurRadius: 60
        color: Qt.rgba(StyleConstants.accentColor.r, StyleConstants.accentColor.g, StyleConstants.accentColor.b, 0.15)
    }

    Item {
        id: iconFrame
        anchors.centerIn: parent
        width: 120
        height: 120
        visible: root.hasIcon

        SoftShadow {
            anchors.fill: parent
            cornerRadius: 30
            blurRadius: 20
            color: Qt.rgba(StyleConstants.accentColor.r, StyleConstants.accentColor.g, StyleConstants.accentColor.b, 0.3)
        }
        RoundedImage {
            id: icon
            anchors.fill: parent
            source: root.iconSource
            radius: 30
        }
        Rectangle {
            anchors.fill: parent
            radius: 30
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.2)
        }
    }
}
