import QtQuick
import QtQuick.Layouts
import Talvoro

// A card of the Power Mode editor: a column on the card background, inset from the sides.
Item {
    id: root
    default property alias content: column.data
    property real horizontalPadding: 16
    property real verticalPadding: 16

    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    implicitHeight: column.implicitHeight + 2 * verticalPadding

    CardBackground {
        anchors.fill: parent
        isSelected: false
    }
    ColumnLayout {
        id: column
        x: root.horizontalPadding
        y: root.verticalPadding
        width: root.width - 2 * root.horizontalPadding
        spacing: 16
    }
}
