import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The frame of one group of settings: a header row (a 20-point symbol in a 24 x 24 frame, the
// title and a subtitle), a divider and the group's controls, on the shared card background.
// The Power Mode and experimental cards put a switch at the header's end (trailing) and the
// Power Mode card has no content.
Item {
    id: card

    required property string icon
    required property string title
    required property string subtitle
    // The group's controls, stacked at the leading edge.
    default property alias content: contentColumn.data
    property alias contentSpacing: contentColumn.spacing
    // An item at the end of the header row.
    property alias trailing: trailingSlot.data
    property bool hasContent: true
    // False while the content has nothing to show: the divider and the space below it go, so
    // that no empty section shows under the header.
    property bool contentShown: true
    property bool useAccentGradientWhenSelected: false

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 32

    CardBackground {
        anchors.fill: parent
        isSelected: false
        useAccentGradientWhenSelected: card.useAccentGradientWhenSelected
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Item {
                implicitWidth: 24
                implicitHeight: 24
                SystemImage {
                    anchors.centerIn: parent
                    name: card.icon
                    size: 20
                    color: StyleConstants.accentColor
                }
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    textFormat: Text.PlainText
                    objectName: "cardTitle"
                    text: card.title
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Label {
                    textFormat: Text.PlainText
                    text: card.subtitle
                    font.pixelSize: 12
                    color: StyleConstants.secondaryLabelColor
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
            }
            Item {
                id: trailingSlot
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
            }
        }
        Rectangle {
            visible: card.hasContent && card.contentShown
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            implicitHeight: 1
            color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                           StyleConstants.secondaryLabelColor.b, 0.25)
        }
        ColumnLayout {
            id: contentColumn
            visible: card.hasContent && card.contentShown
            Layout.fillWidth: true
            spacing: 12
        }
    }
}
