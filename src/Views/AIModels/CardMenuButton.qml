import QtQuick
import QtQuick.Controls
import Talvoro

// The "ellipsis.circle" menu of a card; its entries are CardMenuItems.
ToolButton {
    id: button
    default property alias entries: menu.contentData
    readonly property alias menu: menu

    objectName: "cardMenuButton"
    implicitWidth: 20
    implicitHeight: 20
    padding: 0
    background: null
    contentItem: SystemImage {
        name: "ellipsis.circle"
        size: 14
        color: StyleConstants.primaryLabelColor
    }
    onClicked: menu.popup(button, 0, button.height)

    Menu {
        id: menu
    }
}
