import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// One built-in template in the prompt editor's gallery: its icon, title and description. A
// click anywhere on the tile runs `clicked` once; the tile keeps no chosen look.
AbstractButton {
    id: root

    required property string templateTitle
    required property string templateDescription
    required property string iconName

    implicitWidth: 300
    implicitHeight: row.implicitHeight + 32
    hoverEnabled: false

    background: Rectangle {
        radius: 12
        color: StyleConstants.controlBackgroundColor
        border.width: 1
        border.color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                              StyleConstants.secondaryLabelColor.b, 0.2)
    }

    contentItem: Item {}

    RowLayout {
        id: row
        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 44
            implicitHeight: 44
            radius: 12
            color: Qt.rgba(StyleConstants.accentColor.r, StyleConstants.accentColor.g, StyleConstants.accentColor.b, 0.15)
            SystemImage {
                anchors.centerIn: parent
                name: root.iconName
                size: 20
                color: StyleConstants.accentColor
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: root.templateTitle
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: StyleConstants.primaryLabelColor
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                Layout.fillWidth: true
                text: root.templateDescription
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: StyleConstants.secondaryLabelColor
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
        }
    }
}
