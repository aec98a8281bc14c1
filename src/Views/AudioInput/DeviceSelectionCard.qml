import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// One connected device of the custom mode: the selection mark, the name and, for the device
// in use, the Active badge; a click reports `clicked` and the page selects the device.
AbstractButton {
    id: card
    objectName: "deviceSelectionCard"
    required property string name
    required property bool isSelected
    required property bool isActive

    padding: 14
    hoverEnabled: true
    background: CardBackground { isSelected: card.isSelected }
    contentItem: RowLayout {
        spacing: 10
        SystemImage {
            name: card.isSelected ? "checkmark.circle.fill" : "circle"
            size: 18
            color: card.isSelected ? StyleConstants.systemBlue : StyleConstants.secondaryLabelColor
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: card.name
            elide: Text.ElideRight
            font.pixelSize: 13
            color: StyleConstants.primaryLabelColor
        }
        DeviceBadge { kind: card.isActive ? "Active" : "" }
    }
}
