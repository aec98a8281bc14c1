import QtQuick
import QtQuick.Layouts
import Talvoro

// One tile of the Dashboard's grid: an icon on a faint disc, the caption and the figure.
Item {
    id: tile
    required property string title
    required property string value
    required property string icon
    required property color tint

    implicitHeight: row.implicitHeight + 32
    implicitWidth: row.implicitWidth + 32

    DashboardCard { anchors.fill: parent }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 16
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 32
            implicitHeight: 32
            radius: 16
            color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.1)
            SystemImage {
                anchors.centerIn: parent
                name: tile.icon
                color: tile.tint
                size: 20
            }
        }
        // Caption over figure, both flush left beside the icon.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
            spacing: 8
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: tile.title
                font.pixelSize: 11
                color: StyleConstants.secondaryLabelColor
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                objectName: "metricValue"
                text: tile.value
                font.pixelSize: 24
                font.bold: true
                color: StyleConstants.primaryLabelColor
                elide: Text.ElideRight
            }
        }
    }
}
