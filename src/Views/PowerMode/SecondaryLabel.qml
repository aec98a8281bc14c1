import QtQuick
import Talvoro

// A label of an editor row, in the secondary colour.
Text {
    font.pixelSize: 12
    color: StyleConstants.secondaryLabelColor
}
