import QtQuick
import Talvoro

// The italic stand-in text of a row that has nothing to offer.
Text {
    textFormat: Text.PlainText
    font.pixelSize: 12
    font.italic: true
    color: StyleConstants.secondaryLabelColor
}
