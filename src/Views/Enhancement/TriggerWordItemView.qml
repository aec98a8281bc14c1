import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// One trigger word as a chip: the word on one line and a remove button at the trailing edge,
// red while the pointer is over it.
Item {
    id: root

    required property string word
    signal deleteRequested()

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 12

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Qt.rgba(StyleConstants.windowBackgroundColor.r, StyleConstants.windowBackgroundColor.g,
                       StyleConstants.windowBackgroundColor.b, 0.4)
        border.width: 1
        border.color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                              StyleConstants.secondaryLabelColor.b, 0.2)
    }

    RowLayout {
        id: row
        x: 8
        y: 6
        width: root.width - 16
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: root.word
            textFormat: Text.PlainText
            font.pixelSize: 13
            elide: Text.ElideRight
            maximumLineCount: 1
            color: StyleConstants.primaryLabelColor
        }
        AbstractButton {
            id: remove
            objectName: "removeWordButton"
            implicitWidth: 16
            implicitHeight: 16
            hoverEnabled: true
            contentItem: SystemImage {
                name: "xmark.circle.fill"
                size: 14
                color: remove.hovered ? StyleConstants.systemRed : StyleConstants.secondaryLabelColor
                Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            }
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Remove word")
            ToolTip.delay: 500
            onClicked: root.deleteRequested()
        }
    }
}
