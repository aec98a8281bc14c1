import QtQuick
import Talvoro

// A label of an editor row, in the secondary colour.
Text {
    textFormat: Text.PlainText
    font.pixelSize: 12
    color: StyleConstants.secondaryLabelColor
}
