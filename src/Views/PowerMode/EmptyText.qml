import QtQuick
import Talvoro

// The italic stand-in text of a row that has nothing to offer.
Text {
    font.pixelSize: 12
    font.italic: true
    color: StyleConstants.secondaryLabelColor
}
