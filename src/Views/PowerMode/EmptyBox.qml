import QtQuick
import QtQuick.Layouts
import Talvoro

// The box that stands for an empty list in the editor.
Item {
    id: root
    property string text

    Layout.fillWidth: true
    implicitHeight: label.implicitHeight + 24

    CardBackground {
        anchors.fill: parent
        isSelected: false
    }
    Text {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        width: root.width - 24
        text: root.text
        font.pixelSize: 12
        color: StyleConstants.secondaryLabelColor
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
