import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// One device of the prioritized section, on the priority list or not: its place, name,
// badge, the move chevrons (listed devices only) and the plus or minus toggle. Only the three
// controls take clicks; the page decides what they do.
Item {
    id: card
    objectName: "devicePriorityCard"
    required property string name
    required property string priorityText
    required property string badge
    required property bool isPrioritized
    required property bool isAvailable
    required property bool canMoveUp
    required property bool canMoveDown
    signal togglePriority()
    signal moveUp()
    signal moveDown()

    implicitHeight: row.implicitHeight + 28
    implicitWidth: row.implicitWidth + 28

    CardBackground {
        anchors.fill: parent
        isSelected: false
    }

    component Chevron: ToolButton {
        id: chevron
        required property string symbol
        padding: 4
        contentItem: SystemImage {
            name: chevron.symbol
            size: 14
            color: chevron.enabled ? StyleConstants.systemBlue : StyleConstants.secondaryLabelColor
            opacity: chevron.enabled ? 1 : 0.5
        }
        background: null
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10
        Label {
            textFormat: Text.PlainText
            objectName: "priorityColumn"
            Layout.preferredWidth: 24
            horizontalAlignment: Text.AlignHCenter
            text: card.priorityText
            font.pixelSize: 18
            font.weight: Font.Medium
            color: StyleConstants.secondaryLabelColor
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: card.name
            elide: Text.ElideRight
            font.pixelSize: 13
            color: card.isAvailable ? StyleConstants.primaryLabelColor : StyleConstants.secondaryLabelColor
        }
        RowLayout {
            spacing: 12
            DeviceBadge { kind: card.badge }
            Row {
                visible: card.isPrioritized
                spacing: 2
                Chevron {
                    objectName: "moveUpButton"
                    symbol: "chevron.up"
                    enabled: card.canMoveUp
                    onClicked: card.moveUp()
                }
                Chevron {
                    objectName: "moveDownButton"
                    symbol: "chevron.down"
                    enabled: card.canMoveDown
                    onClicked: card.moveDown()
                }
            }
            ToolButton {
                objectName: "togglePriorityButton"
                padding: 4
                background: null
                contentItem: SystemImage {
                    name: card.isPrioritized ? "minus.circle.fill" : "plus.circle.fill"
                    color: card.isPrioritized ? StyleConstants.systemRed : StyleConstants.systemBlue
                    size: 18
                }
                onClicked: card.togglePriority()
            }
        }
    }
}
