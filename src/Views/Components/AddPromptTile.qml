import QtQuick
import QtQuick.Controls
import Talvoro

// The cell that ends a prompt grid: an unselected tile's geometry with a plus and "Add New".
// One click anywhere in it runs `clicked`; no hover, press, menu or double click.
Item {
    id: tile

    signal clicked()

    implicitWidth: column.implicitWidth + 8
    implicitHeight: column.implicitHeight + 12

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 8
        PromptTileBadge {
            anchors.horizontalCenter: parent.horizontalCenter
            iconName: "plus.circle.fill"
            accentSymbol: true
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 70)
                text: qsTr("Add New")
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 11
                font.weight: Font.Medium
                color: StyleConstants.secondaryLabelColor
            }
            Item { width: 1; height: 16 }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: tile.clicked()
    }
}
