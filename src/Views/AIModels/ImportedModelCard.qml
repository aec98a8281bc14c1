import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The card of an imported whisper file: Set as Default and the menu while the file is there.
ModelCardFrame {
    id: frame

    CardDescription { text: qsTr("Imported local model") }

    actions: [
        CardStateControl { card: frame.card },
        CardMenuButton {
            visible: frame.card.showsMenu
            CardMenuItem {
                objectName: "deleteMenuItem"
                text: qsTr("Delete Model")
                symbol: "trash"
                onTriggered: frame.card.deleteModel()
            }
            CardMenuItem {
                objectName: "revealMenuItem"
                text: qsTr("Show in File Manager")
                symbol: "folder"
                onTriggered: frame.card.revealInFileManager()
            }
        }
    ]
}
