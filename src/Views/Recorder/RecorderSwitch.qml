import QtQuick

// The desktop's default toggle, a check box with its label, in the dark scheme; it takes
// clicks but never the keyboard focus.
Item {
    id: control
    property string text
    property bool checked: false
    signal toggled(bool checked)

    implicitWidth: box.width + 6 + label.implicitWidth
    implicitHeight: Math.max(box.height, label.implicitHeight)

    Rectangle {
        id: box
        width: 14
        height: 14
        radius: 3
        anchors.verticalCenter: parent.verticalCenter
        color: control.checked ? "#0a84ff" : Qt.rgba(1, 1, 1, 0.12)
        border.width: control.checked ? 0 : 1
        border.color: Qt.rgba(1, 1, 1, 0.35)
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: control.checked
            text: "\u2713"
            color: "white"
            font.pixelSize: 11
            font.bold: true
        }
    }
    Text {
        textFormat: Text.PlainText
        id: label
        anchors.left: box.right
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, control.width - box.width - 6)
        text: control.text
        color: Qt.rgba(1, 1, 1, 0.9)
        font.pixelSize: 13
        font.bold: true
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    MouseArea {
        anchors.fill: parent
        onClicked: control.toggled(!control.checked)
    }
}
