pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The card of one Power Mode configuration: emoji disc, name, "Default" badge, trigger
// counts and the on/off switch, then a divider and the summary chips. Dimmed while the
// configuration is off. A double click or "Edit" asks to edit it, "Remove" to remove it.
Item {
    id: root
    required property string name
    required property string emoji
    required property bool isEnabled
    required property bool isDefault
    required property string appText
    required property string websiteText
    required property list<summaryChipEntry> chips
    property bool isEditing: false

    signal enabledToggled(bool enabled)
    signal editRequested()
    signal removeRequested()

    readonly property alias enabledSwitch: toggle
    readonly property alias contextMenu: menu

    implicitWidth: 600
    implicitHeight: column.implicitHeight
    opacity: isEnabled ? 1.0 : 0.5

    CardBackground {
        anchors.fill: parent
        isSelected: root.isEditing
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onDoubleClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                root.editRequested()
        }
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                menu.popup()
        }
    }

    Menu {
        id: menu
        MenuItem {
            text: qsTr("Edit")
            icon.name: "pencil"
            onTriggered: root.editRequested()
        }
        MenuItem {
            text: qsTr("Remove")
            icon.name: "trash"
            onTriggered: root.removeRequested()
        }
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            spacing: 12

            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 20
                color: StyleConstants.controlBackgroundColor
                Text {
                    anchors.centerIn: parent
                    text: root.emoji
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                }
            }

            ColumnLayout {
                spacing: 3
                RowLayout {
                    spacing: 6
                    Text {
                        objectName: "cardName"
                        text: root.name
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: StyleConstants.primaryLabelColor
                    }
                    Badge {
                        visible: root.isDefault
                        text: qsTr("Default")
                    }
                }
                RowLayout {
                    spacing: 12
                    visible: root.appText !== "" || root.websiteText !== ""
                    Row {
                        visible: root.appText !== ""
                        spacing: 4
                        SystemImage { name: "app.fill"; size: 10; color: StyleConstants.secondaryLabelColor; anchors.verticalCenter: parent.verticalCenter }
                        Text { textFormat: Text.PlainText; text: root.appText; font.pixelSize: 11; color: StyleConstants.secondaryLabelColor }
                    }
                    Row {
                        visible: root.websiteText !== ""
                        spacing: 4
                        SystemImage { name: "globe"; size: 10; color: StyleConstants.secondaryLabelColor; anchors.verticalCenter: parent.verticalCenter }
                        Text { textFormat: Text.PlainText; text: root.websiteText; font.pixelSize: 11; color: StyleConstants.secondaryLabelColor }
                    }
                }
            }

            Item { Layout.fillWidth: true }
            Switch {
                id: toggle
                objectName: "enabledSwitch"
                checked: root.isEnabled
                onToggled: root.enabledToggled(checked)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 1
            color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
        }

        // The chips wrap onto further lines where the card is too narrow for them.
        Flow {
            id: chipsRow
            objectName: "chipsRow"
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.minimumHeight: 1
            spacing: 8
            Repeater {
                model: root.chips
                delegate: SummaryChip {
                    required property summaryChipEntry modelData
                    maximumWidth: chipsRow.width
                    symbol: modelData.symbol
                    text: modelData.text
                    accent: modelData.kind === "prompt"
                }
            }
        }
    }
}
