import QtQuick
import QtQuick.Controls
import Talvoro

// The look of the Power Mode page's header buttons: a symbol and a title in white on an
// accent fill with rounded corners.
AbstractButton {
    id: root
    required property string symbol
    required property string title

    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    implicitWidth: contentItem.implicitWidth + 24
    implicitHeight: contentItem.implicitHeight + 12
    hoverEnabled: true

    background: Rectangle {
        radius: 6
        color: root.down ? Qt.darker(StyleConstants.accentColor, 1.15) : StyleConstants.accentColor
    }
    contentItem: Row {
            spacing: 6
            SystemImage {
                anchors.verticalCenter: parent.verticalCenter
                name: root.symbol
                color: "white"
                size: 12
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Medium
            }
    }
}
