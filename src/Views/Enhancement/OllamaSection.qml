import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The local Ollama server in the AI provider panel: its status, its address (shown, edited,
// saved, reset), the model to use with a refresh of the list, and hints while no model is listed.
ColumnLayout {
    id: root
    objectName: "ollamaSection"

    required property APIKeyManagementViewModel viewModel

    spacing: 16

    component IconLabel: Row {
        id: iconLabel
        property string symbol
        property string text
        property int pixelSize: 11
        property color textColor: StyleConstants.secondaryLabelColor
        spacing: 6
        SystemImage { anchors.verticalCenter: parent.verticalCenter; name: iconLabel.symbol; size: iconLabel.pixelSize + 1; color: iconLabel.textColor }
        Label { textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter; text: iconLabel.text; font.pixelSize: iconLabel.pixelSize; color: iconLabel.textColor }
    }
    component BulletPoint: Row {
        id: bullet
        property string text
        spacing: 4
        Label { textFormat: Text.PlainText; text: "•" }
        Label { textFormat: Text.PlainText; text: bullet.text }
    }

    // Header and status.
    RowLayout {
        Layout.fillWidth: true
        IconLabel {
            symbol: "server.rack"
            text: qsTr("Ollama Configuration")
            pixelSize: 13
            textColor: StyleConstants.primaryLabelColor
        }
        Item { Layout.fillWidth: true }
        Rectangle {
            objectName: "ollamaStatus"
            implicitWidth: statusRow.implicitWidth + 16
            implicitHeight: statusRow.implicitHeight + 6
            radius: 6
            color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                           StyleConstants.secondaryLabelColor.b, 0.1)
            Row {
                id: statusRow
                anchors.centerIn: parent
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: root.viewModel.ollamaStatusColor === "green" ? StyleConstants.systemGreen
                         : root.viewModel.ollamaStatusColor === "orange" ? StyleConstants.systemOrange
                         : StyleConstants.systemRed
                }
                Label { textFormat: Text.PlainText; text: root.viewModel.ollamaStatusText; font.pixelSize: 11; color: StyleConstants.secondaryLabelColor }
            }
        }
    }

    // Server address.
    RowLayout {
        Layout.fillWidth: true
        IconLabel { symbol: "link"; text: qsTr("Server URL") }
        Item { Layout.fillWidth: true }
        Label {
            textFormat: Text.PlainText
            objectName: "ollamaBaseURLText"
            visible: !root.viewModel.isEditingURL
            text: root.viewModel.ollamaBaseURL
            font.family: "monospace"
            font.pixelSize: 13
        }
        ToolButton {
            objectName: "editOllamaURLButton"
            visible: !root.viewModel.isEditingURL
            contentItem: SystemImage { name: "pencil"; size: 12; color: StyleConstants.primaryLabelColor }
            onClicked: root.viewModel.editOllamaURL()
        }
        ToolButton {
            objectName: "resetOllamaURLButton"
            visible: !root.viewModel.isEditingURL
            contentItem: SystemImage { name: "arrow.counterclockwise"; size: 12; color: StyleConstants.secondaryLabelColor }
            onClicked: root.viewModel.resetOllamaURL()
        }
        TextField {
            objectName: "ollamaBaseURLField"
            visible: root.viewModel.isEditingURL
            Layout.maximumWidth: 200
            Layout.preferredWidth: 200
            placeholderText: qsTr("Base URL")
            text: root.viewModel.ollamaBaseURL
            onTextEdited: root.viewModel.ollamaBaseURL = text
        }
        Button {
            objectName: "saveOllamaURLButton"
            visible: root.viewModel.isEditingURL
            text: qsTr("Save")
            onClicked: root.viewModel.saveOllamaURL()
        }
    }

    // Model.
    RowLayout {
        Layout.fillWidth: true
        IconLabel { symbol: "cpu"; text: qsTr("Model") }
        Item { Layout.fillWidth: true }
        Row {
            visible: !root.viewModel.hasOllamaModels
            spacing: 8
            SystemImage { anchors.verticalCenter: parent.verticalCenter; name: "exclamationmark.triangle.fill"; size: 12; color: StyleConstants.systemOrange }
            Label { textFormat: Text.PlainText; text: qsTr("No models available"); font.italic: true; color: StyleConstants.secondaryLabelColor }
        }
        ComboBox {
            objectName: "ollamaModelPicker"
            visible: root.viewModel.hasOllamaModels
            Layout.maximumWidth: 150
            Layout.preferredWidth: 150
            model: root.viewModel.ollamaModelNames
            currentIndex: root.viewModel.selectedOllamaModelIndex
            displayText: currentIndex >= 0 ? currentText : ""
            onActivated: index => root.viewModel.selectedOllamaModel = root.viewModel.ollamaModelNames[index]
        }
        Button {
            objectName: "refreshOllamaButton"
            enabled: root.viewModel.ollamaRefreshEnabled
            contentItem: Row {
                spacing: 4
                SystemImage { anchors.verticalCenter: parent.verticalCenter; name: root.viewModel.ollamaRefreshSymbol; size: 11; color: StyleConstants.primaryLabelColor }
                Label { textFormat: Text.PlainText; text: root.viewModel.ollamaRefreshLabel; font.pixelSize: 11 }
            }
            onClicked: root.viewModel.checkOllamaConnection()
        }
    }

    // Hints while no model is listed.
    Rectangle {
        objectName: "ollamaTroubleshooting"
        visible: !root.viewModel.hasOllamaModels
        Layout.fillWidth: true
        implicitHeight: hints.implicitHeight + 24
        radius: 8
        color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                       StyleConstants.secondaryLabelColor.b, 0.1)
        ColumnLayout {
            id: hints
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            Label { textFormat: Text.PlainText; text: qsTr("Troubleshooting"); font.pixelSize: 11; font.bold: true }
            ColumnLayout {
                spacing: 4
                BulletPoint { text: qsTr("Ensure Ollama is installed and running") }
                BulletPoint { text: qsTr("Check if the server URL is correct") }
                BulletPoint { text: qsTr("Verify you have at least one model pulled") }
            }
            Button {
                text: qsTr("Learn More")
                font.pixelSize: 11
                onClicked: ViewSupport.openUrl(root.viewModel.ollamaDownloadURL)
            }
        }
    }
}
