import QtQuick
import Talvoro

// The round button over the feedback button's end that copies the system report; a check
// mark turns in and stays while the copy is confirmed.
Item {
    id: button
    // Whether the confirmation shows (the Dashboard's model holds it).
    required property bool isCopied
    signal clicked()

    implicitWidth: 14 + 16
    implicitHeight: 14 + 16
    scale: isCopied ? 1.1 : 1.0
    Behavior on scale { SpringAnimation { spring: 4; damping: 0.3 } }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(1, 1, 1, 0.2)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.3)
    }
    SystemImage {
        objectName: "copySymbol"
        anchors.centerIn: parent
        name: button.isCopied ? "checkmark" : "doc.on.doc"
        color: Qt.rgba(1, 1, 1, 0.9)
        size: 14
        rotation: button.isCopied ? 360 : 0
        Behavior on rotation { SpringAnimation { spring: 4; damping: 0.3 } }
    }
    MouseArea {
        objectName: "copySystemInfoArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
