import QtQuick
import QtQuick.Controls
import Talvoro

// The round check box of the history selection: a filled blue check mark while checked, a
// grey circle otherwise. A click asks for the change (toggled()); the owner sets `checked`.
AbstractButton {
    id: box
    objectName: "circularCheckbox"
    implicitWidth: 22
    implicitHeight: 22
    checkable: false
    property bool isOn: false
    signal toggledByUser()
    onClicked: box.toggledByUser()

    contentItem: SystemImage {
        name: box.isOn ? "checkmark.circle.fill" : "circle"
        color: box.isOn ? StyleConstants.systemBlue : StyleConstants.systemGray
        size: 18
    }
    background: Item {}
}
