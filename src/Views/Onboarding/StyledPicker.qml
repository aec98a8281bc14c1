pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Talvoro

// A labelled drop-down in white on translucent fills: of the `options`, the one whose value
// equals `selectedValue` carries the check mark, and a pick emits `picked`.
Rectangle {
    id: picker
    property string label
    property string displayValue
    property var selectedValue
    property list<pickerOption> options
    // The widest the picker may be (its column's width); a narrower column puts the label above
    // the drop-down, and a name too long even then is elided.
    property real maximumWidth: parent ? parent.width : 1e9
    signal picked(var value)

    readonly property real faceWidth: valueText.implicitWidth + chevron.width + face.spacing + 32
    readonly property bool stacked: labelText.implicitWidth + row.spacing + faceWidth + 32 > maximumWidth

    implicitWidth: Math.min(row.implicitWidth + 32, maximumWidth)
    implicitHeight: row.implicitHeight + 32
    radius: 12
    color: Qt.rgba(1, 1, 1, 0.05)

    Grid {
        id: row
        anchors.centerIn: parent
        columns: picker.stacked ? 1 : 2
        spacing: 12
        horizontalItemAlignment: Grid.AlignHCenter
        verticalItemAlignment: Grid.AlignVCenter
        Text {
            id: labelText
            textFormat: Text.PlainText
            text: picker.label
            font.pixelSize: 16
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.8)
        }
        Rectangle {
            id: pickerFace
            objectName: "pickerFace"
            width: Math.min(picker.faceWidth,
                            picker.maximumWidth - 32 - (picker.stacked ? 0 : labelText.implicitWidth + row.spacing))
            height: face.implicitHeight + 24
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.1)
            border.color: Qt.rgba(1, 1, 1, 0.2)
            border.width: 1
            Row {
                id: face
                anchors.centerIn: parent
                spacing: 8
                Text {
                    id: valueText
                    textFormat: Text.PlainText
                    width: Math.min(implicitWidth, pickerFace.width - 32 - chevron.width - face.spacing)
                    elide: Text.ElideRight
                    text: picker.displayValue
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: "white"
                }
                SystemImage {
                    id: chevron
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.up.chevron.down"
                    color: Qt.rgba(1, 1, 1, 0.6)
                    size: 12
                }
            }
            TapHandler { onTapped: menu.popup() }
            Menu {
                id: menu
                Repeater {
                    model: picker.options
                    MenuItem {
                        required property pickerOption modelData
                        text: modelData.name
                        checkable: true
                        checked: modelData.value === picker.selectedValue
                        onTriggered: picker.picked(modelData.value)
                    }
                }
            }
        }
    }
}
