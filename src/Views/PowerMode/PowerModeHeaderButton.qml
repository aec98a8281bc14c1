import QtQuick
import QtQuick.Controls
import Talvoro

// The look of the Power Mode page's header buttons: a symbol and a title in white on an
// accent fill with rounded corners.
AbstractButton {
    id: root
    required property string symbol
    required property string title

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12
    hoverEnabled: true

    background: Rectangle {
        radius: 6
        color: root.down ? Qt.darker(StyleConstants.accentColor, 1.15) : StyleConstants.accentColor
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            SystemImage {
                anchors.verticalCenter: parent.verticalCenter
                name: root.symbol
                color: "white"
                size: 12
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
    }
}
