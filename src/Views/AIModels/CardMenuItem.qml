import QtQuick
import QtQuick.Controls
import Talvoro

// One entry of a card menu: a symbol and a text; destructive entries are red.
MenuItem {
    id: item
    property string symbol
    property bool destructive: false

    contentItem: Row {
        spacing: 8
        SystemImage {
            anchors.verticalCenter: parent.verticalCenter
            name: item.symbol
            size: 13
            color: item.destructive ? StyleConstants.systemRed : StyleConstants.primaryLabelColor
        }
        Label {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            font.pixelSize: 13
            color: item.destructive ? StyleConstants.systemRed : StyleConstants.primaryLabelColor
        }
    }
}
