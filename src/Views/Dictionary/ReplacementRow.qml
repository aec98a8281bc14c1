import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// One replacement rule: its original (the stored key, commas included) and its replacement,
// each at most two lines, with an edit and a remove button.
Rectangle {
    id: row
    required property string original
    required property string replacement
    signal editRequested()
    signal removeRequested()

    implicitHeight: layout.implicitHeight + 16
    color: StyleConstants.controlBackgroundColor

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 16

        Repeater {
            model: [row.original, "", row.replacement]
            Item {
                id: cell
                required property int index
                required property string modelData
                Layout.fillWidth: index !== 1
                Layout.preferredWidth: index === 1 ? arrow.implicitWidth : 1
                implicitHeight: index === 1 ? arrow.implicitHeight : box.implicitHeight
                SystemImage {
                    id: arrow
                    visible: cell.index === 1
                    anchors.centerIn: parent
                    name: "arrow.right"
                    color: StyleConstants.secondaryLabelColor
                    size: 12
                }
                Label {
                    id: box
                    visible: cell.index !== 1
                    width: parent.width
                    text: cell.modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 8
                    bottomPadding: 8
                    background: Rectangle {
                        radius: 6
                        color: palette.base
                    }
                }
            }
        }
        ToolButton {
            objectName: "editRule"
            onClicked: row.editRequested()
            ToolTip.visible: hovered
            ToolTip.text: "Edit replacement"
            contentItem: SystemImage {
                name: "pencil.circle.fill"
                color: StyleConstants.accentColor
                size: 16
            }
        }
        ToolButton {
            objectName: "removeRule"
            onClicked: row.removeRequested()
            ToolTip.visible: hovered
            ToolTip.text: "Remove replacement"
            contentItem: SystemImage {
                name: "xmark.circle.fill"
                color: StyleConstants.systemRed
                size: 16
            }
        }
    }
}
