import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// One fact of a card: a symbol and a one-line caption that is cut when there is no room.
RowLayout {
    id: fact
    required property string symbol
    required property string text
    spacing: 3
    // Its natural width at most; it gives way (cut) only when the row is short of room.
    Layout.fillWidth: true
    Layout.preferredWidth: implicitWidth
    Layout.maximumWidth: implicitWidth
    Layout.minimumWidth: 20

    SystemImage {
        name: fact.symbol
        size: 11
        color: StyleConstants.secondaryLabelColor
    }
    Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: fact.text
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 11
        color: StyleConstants.secondaryLabelColor
    }
}
