import QtQuick
import QtQuick.Layouts
import Talvoro

// The header row of a model card: the name (one line, shrinking to 70 % before it is cut) and
// the record count at the trailing edge.
RowLayout {
    id: header
    required property string name
    required property string countLabel
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: header.name
        font.pixelSize: 13
        font.weight: Font.DemiBold
        maximumLineCount: 1
        elide: Text.ElideRight
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 9
        color: StyleConstants.primaryLabelColor
    }
    Text {
        textFormat: Text.PlainText
        text: header.countLabel
        font.pixelSize: 11
        color: StyleConstants.secondaryLabelColor
    }
}
