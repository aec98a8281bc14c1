import QtQuick
import Talvoro

// A card for when no Power Mode exists: an image, a heading, a line of explanation and a
// button whose click goes to the card's creator.
Item {
    id: root
    signal action()

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        width: root.width
        spacing: 16
        SystemImage {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "bolt.circle.fill"
            size: 48
            color: StyleConstants.secondaryLabelColor
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("No Power Modes")
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: StyleConstants.primaryLabelColor
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: qsTr("Add customized power modes for different contexts")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: StyleConstants.secondaryLabelColor
        }
        TalvoroButton {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(250, parent.width)
            title: "Add New Power Mode"
            onClicked: root.action()
        }
    }
}
