import QtQuick
import Talvoro

// A capsule that copies `textToCopy` and confirms with "Copied" in green for 1.5 s.
Item {
    id: root

    property string textToCopy
    readonly property bool isCopied: buttonState.isCopied
    // The state behind the button (tests and screens may read it).
    readonly property AnimatedCopyButtonModel model: buttonState

    // The scale does not change the space the layout reserves.
    implicitWidth: capsule.implicitWidth
    implicitHeight: capsule.implicitHeight

    // After each click: whether the clipboard took the text.
    signal copyFinished(bool copied)

    AnimatedCopyButtonModel {
        id: buttonState
        textToCopy: root.textToCopy
        onCopyFinished: (copied) => root.copyFinished(copied)
    }

    Rectangle {
        id: capsule
        anchors.centerIn: parent
        implicitWidth: label.implicitWidth + 16
        implicitHeight: label.implicitHeight + 8
        width: implicitWidth
        height: implicitHeight
        radius: height / 2
        color: root.isCopied ? Qt.rgba(StyleConstants.systemGreen.r, StyleConstants.systemGreen.g,
                                       StyleConstants.systemGreen.b, 0.8)
                             : StyleConstants.systemBlue
        scale: root.isCopied ? 1.05 : 1.0
        Behavior on scale { NumberAnimation { duration: 300; easing.type: Easing.OutBack; easing.overshoot: 1.2 } }
        Behavior on color { ColorAnimation { duration: 300 } }

        Row {
            id: label
            anchors.centerIn: parent
            spacing: 4
            SystemImage {
                anchors.verticalCenter: parent.verticalCenter
                name: root.isCopied ? "checkmark" : "doc.on.doc"
                color: "white"
                size: 12
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: root.isCopied ? qsTr("Copied") : qsTr("Copy")
                color: "white"
                font.pixelSize: 12
                font.weight: root.isCopied ? Font.Medium : Font.Normal
            }
        }
    }

    MouseArea {
        anchors.fill: capsule
        cursorShape: Qt.PointingHandCursor
        onClicked: buttonState.copyToClipboard()
    }
}
