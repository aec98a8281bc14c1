import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// One input mode of the Audio Input page: its icon, title and description; a click reports
// `clicked` and the page chooses the mode.
AbstractButton {
    id: card
    objectName: "inputModeCard"
    required property string title
    required property string symbol
    required property string description
    required property bool isSelected

    padding: 16
    hoverEnabled: true
    background: CardBackground { isSelected: card.isSelected }
    contentItem: ColumnLayout {
        spacing: 12
        SystemImage {
            name: card.symbol
            size: 28
            color: card.isSelected ? StyleConstants.systemBlue : StyleConstants.secondaryLabelColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                textFormat: Text.PlainText
                text: card.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.description
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: StyleConstants.secondaryLabelColor
            }
        }
    }
}
