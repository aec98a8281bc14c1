import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// A card's description: at most two lines, cut with an ellipsis.
Label {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.topMargin: 4
    wrapMode: Text.Wrap
    maximumLineCount: 2
    elide: Text.ElideRight
    font.pixelSize: 11
    color: StyleConstants.secondaryLabelColor
}
