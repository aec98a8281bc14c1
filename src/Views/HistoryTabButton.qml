import QtQuick
import QtQuick.Controls
import Talvoro

// A pill-shaped tab button of the history card and the result view: filled with the accent
// colour and a white semibold title while selected, outlined and medium otherwise.
AbstractButton {
    id: tab
    required property string title
    required property bool isSelected
    // The card's selected pill is a little lighter than the result view's.
    property real selectedOpacity: 0.75

    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    contentItem: Text {
        text: tab.title
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: tab.isSelected ? Font.DemiBold : Font.Medium
        color: tab.isSelected ? "white" : StyleConstants.secondaryLabelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
    background: Rectangle {
        radius: height / 2
        color: tab.isSelected ? Qt.rgba(StyleConstants.accentColor.r, StyleConstants.accentColor.g,
                                        StyleConstants.accentColor.b, tab.selectedOpacity)
                              : "transparent"
        border.width: 1
        border.color: tab.isSelected ? "transparent"
                                     : Qt.rgba(StyleConstants.secondaryLabelColor.r,
                                               StyleConstants.secondaryLabelColor.g,
                                               StyleConstants.secondaryLabelColor.b, 0.3)
        Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
}
