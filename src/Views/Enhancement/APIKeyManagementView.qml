import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The AI provider panel: which provider rewrites transcripts, its model, and below them one
// section: the local Ollama server, the custom endpoint, the stored key, or the key entry.
// Failures show in the panel's one alert.
Item {
    id: root
    objectName: "apiKeyManagementView"

    required property APIKeyManagementViewModel viewModel

    implicitWidth: 520
    implicitHeight: content.implicitHeight + 32

    Component.onCompleted: viewModel.appeared()

    component Subheadline: Label {
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: StyleConstants.secondaryLabelColor
    }
    component Monospaced: Label {
        textFormat: Text.PlainText
        font.family: "monospace"
        font.pixelSize: 13
        color: StyleConstants.primaryLabelColor
        elide: Text.ElideMiddle
    }
    // The masked key field; Return does nothing.
    component SecureKeyField: TextField {
        id: keyField
        required property APIKeyManagementViewModel model
        objectName: "apiKeyField"
        Layout.fillWidth: true
        placeholderText: qsTr("API Key")
        echoMode: TextInput.Password
        font.family: "monospace"
        text: keyField.model.apiKey
        onTextEdited: keyField.model.apiKey = text
    }
    component VerifyAndSaveButton: Button {
        id: verifyButton
        required property APIKeyManagementViewModel model
        objectName: "verifyAndSaveButton"
        text: qsTr("Verify and Save")
        icon.width: 0
        contentItem: RowLayout {
            spacing: 6
            Item {
                implicitWidth: 16
                implicitHeight: 16
                SystemImage {
                    anchors.centerIn: parent
                    visible: !verifyButton.model.isVerifying
                    name: "checkmark.circle.fill"
                    size: 14
                    color: verifyButton.enabled ? StyleConstants.primaryLabelColor : StyleConstants.secondaryLabelColor
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: verifyButton.model.isVerifying
                    running: visible
                    width: 16
                    height: 16
                }
            }
            Label { textFormat: Text.PlainText; text: qsTr("Verify and Save") }
        }
        onClicked: verifyButton.model.verifyAndSave()
    }
    // A stored key: the mask and "Remove Key" at the row's end, or under the mask where the
    // panel is too narrow for both.
    component StoredKeyRow: GridLayout {
        id: storedRow
        required property APIKeyManagementViewModel model
        Layout.fillWidth: true
        columns: width >= maskedKey.implicitWidth + removeKeyButton.implicitWidth + 16 ? 3 : 1
        columnSpacing: 8
        rowSpacing: 6
        Monospaced {
            id: maskedKey
            objectName: "maskedKey"
            Layout.maximumWidth: storedRow.width
            text: storedRow.model.maskedKey
        }
        Item { Layout.fillWidth: true; visible: storedRow.columns > 1 }
        AbstractButton {
            id: removeKeyButton
            objectName: "removeKeyButton"
            Layout.minimumWidth: implicitWidth
            implicitWidth: removeRow.implicitWidth
            implicitHeight: removeRow.implicitHeight + 4
            contentItem: Item {}
            Row {
                id: removeRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                SystemImage { anchors.verticalCenter: parent.verticalCenter; name: "trash"; size: 12; color: StyleConstants.systemRed }
                Label { textFormat: Text.PlainText; text: qsTr("Remove Key"); color: StyleConstants.systemRed }
            }
            onClicked: storedRow.model.removeKey()
        }
    }

    // Under a stored key that the keyring refused: it lasts for this run only.
    component KeyNotStoredNote: Label {
        id: note
        required property APIKeyManagementViewModel model
        objectName: "keyNotStoredNote"
        visible: text !== ""
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: note.model.keyNotStoredMessage
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: StyleConstants.systemOrange
    }

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: root.width - 32
        spacing: 16

        // Header with the connection badge at its end, or under it in a narrow panel.
        GridLayout {
            id: header
            Layout.fillWidth: true
            columns: width >= headerTitle.implicitWidth + connectionBadge.implicitWidth + 16 ? 3 : 1
            columnSpacing: 8
            rowSpacing: 6
            Label {
                id: headerTitle
                textFormat: Text.PlainText
                Layout.fillWidth: header.columns === 1
                wrapMode: Text.WordWrap
                text: qsTr("Enhance your transcriptions with AI")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: StyleConstants.secondaryLabelColor
            }
            Item { Layout.fillWidth: true; visible: header.columns > 1 }
            Rectangle {
                id: connectionBadge
                objectName: "connectionBadge"
                Layout.minimumWidth: implicitWidth
                visible: root.viewModel.showsConnectionBadge
                implicitWidth: badgeRow.implicitWidth + 16
                implicitHeight: badgeRow.implicitHeight + 8
                radius: 6
                color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                               StyleConstants.secondaryLabelColor.b, 0.1)
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 8; height: 8; radius: 4; color: StyleConstants.systemGreen }
                    Label { textFormat: Text.PlainText; text: qsTr("Connected to"); font.pixelSize: 11; color: StyleConstants.secondaryLabelColor }
                    Label { textFormat: Text.PlainText; text: root.viewModel.selectedProvider; font.pixelSize: 11; font.bold: true; color: StyleConstants.secondaryLabelColor }
                }
            }
        }

        // Provider picker.
        RowLayout {
            Layout.fillWidth: true
            Label { textFormat: Text.PlainText; text: qsTr("AI Provider"); Layout.preferredWidth: 90 }
            ComboBox {
                id: providerPicker
                objectName: "providerPicker"
                Layout.fillWidth: true
                model: root.viewModel.providerNames
                currentIndex: root.viewModel.selectedProviderIndex
                displayText: currentIndex >= 0 ? currentText : ""
                onActivated: index => root.viewModel.selectedProvider = root.viewModel.providerNames[index]
            }
        }

        // Model choice.
        RowLayout {
            objectName: "modelRow"
            Layout.fillWidth: true
            visible: root.viewModel.showsModelRow
            Label { textFormat: Text.PlainText; text: qsTr("Model"); Layout.preferredWidth: 90 }
            ComboBox {
                objectName: "modelPicker"
                Layout.fillWidth: true
                visible: root.viewModel.showsModelPicker
                model: root.viewModel.availableModels
                currentIndex: root.viewModel.currentModelIndex
                displayText: currentIndex >= 0 ? currentText : ""
                onActivated: index => root.viewModel.selectModel(root.viewModel.availableModels[index])
            }
            Label {
                textFormat: Text.PlainText
                visible: !root.viewModel.showsModelPicker
                Layout.fillWidth: true
                text: qsTr("No models loaded")
                color: StyleConstants.secondaryLabelColor
            }
            ToolButton {
                objectName: "refreshModelsButton"
                visible: root.viewModel.showsModelRefresh
                flat: true
                contentItem: SystemImage { name: "arrow.clockwise"; size: 13; color: StyleConstants.primaryLabelColor }
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Refresh models")
                onClicked: root.viewModel.refreshOpenRouterModels()
            }
        }

        // The Ollama section, as a card.
        Rectangle {
            Layout.fillWidth: true
            visible: root.viewModel.section === APIKeyManagementViewModel.Section.ollama
            implicitHeight: ollama.implicitHeight + 24
            radius: 12
            color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                           StyleConstants.secondaryLabelColor.b, 0.03)
            OllamaSection {
                id: ollama
                x: 12
                y: 12
                width: parent.width - 24
                viewModel: root.viewModel
            }
        }

        // The custom endpoint section, as a card.
        Rectangle {
            objectName: "customProviderSection"
            Layout.fillWidth: true
            visible: root.viewModel.section === APIKeyManagementViewModel.Section.custom
            implicitHeight: custom.implicitHeight + 24
            radius: 12
            color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                           StyleConstants.secondaryLabelColor.b, 0.03)
            ColumnLayout {
                id: custom
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 16
                Label {
                    textFormat: Text.PlainText
                    text: qsTr("Custom Provider Configuration")
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Row {
                    spacing: 4
                    SystemImage { anchors.verticalCenter: parent.verticalCenter; name: "exclamationmark.triangle.fill"; size: 11; color: StyleConstants.systemOrange }
                    Label { textFormat: Text.PlainText; text: qsTr("Requires OpenAI-compatible API endpoint"); font.pixelSize: 11; color: StyleConstants.secondaryLabelColor }
                }
                ColumnLayout {
                    visible: !root.viewModel.isAPIKeyValid
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        objectName: "customEndpointField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("API Endpoint URL (e.g., https://api.example.com/v1/chat/completions)")
                        text: root.viewModel.customBaseURL
                        onTextEdited: root.viewModel.customBaseURL = text
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "customEndpointProblem"
                        visible: text !== ""
                        Layout.fillWidth: true
                        text: root.viewModel.customEndpointProblem
                        wrapMode: Text.WordWrap
                        font.pixelSize: 11
                        color: StyleConstants.systemOrange
                    }
                    TextField {
                        objectName: "customModelField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Model Name (e.g., gpt-4o-mini, claude-3-5-sonnet-20240620)")
                        text: root.viewModel.customModel
                        onTextEdited: root.viewModel.customModel = text
                    }
                }
                ColumnLayout {
                    visible: root.viewModel.isAPIKeyValid
                    Layout.fillWidth: true
                    spacing: 4
                    Subheadline { text: qsTr("API Endpoint URL") }
                    Monospaced { Layout.fillWidth: true; text: root.viewModel.customBaseURL }
                    Subheadline { text: qsTr("Model") }
                    Monospaced { Layout.fillWidth: true; text: root.viewModel.customModel }
                }
                ColumnLayout {
                    visible: !root.viewModel.isAPIKeyValid
                    Layout.fillWidth: true
                    spacing: 8
                    Subheadline { text: qsTr("Enter your API Key") }
                    SecureKeyField { model: root.viewModel }
                    RowLayout {
                        VerifyAndSaveButton { model: root.viewModel; enabled: root.viewModel.canVerifyCustom }
                        Item { Layout.fillWidth: true }
                    }
                }
                ColumnLayout {
                    visible: root.viewModel.isAPIKeyValid
                    Layout.fillWidth: true
                    spacing: 8
                    Subheadline { text: qsTr("API Key") }
                    StoredKeyRow { model: root.viewModel }
                    KeyNotStoredNote { model: root.viewModel }
                }
            }
        }

        // A stored key.
        ColumnLayout {
            objectName: "storedKeySection"
            Layout.fillWidth: true
            visible: root.viewModel.section === APIKeyManagementViewModel.Section.storedKey
            spacing: 8
            Subheadline { text: qsTr("API Key") }
            StoredKeyRow { model: root.viewModel }
            KeyNotStoredNote { model: root.viewModel }
        }

        // The key entry.
        ColumnLayout {
            objectName: "keyEntrySection"
            Layout.fillWidth: true
            visible: root.viewModel.section === APIKeyManagementViewModel.Section.keyEntry
            spacing: 8
            Subheadline { text: qsTr("Enter your API Key") }
            SecureKeyField { model: root.viewModel }
            RowLayout {
                Layout.fillWidth: true
                VerifyAndSaveButton { model: root.viewModel }
                Item { Layout.fillWidth: true }
                Label {
                    textFormat: Text.PlainText
                    objectName: "priceBadge"
                    text: root.viewModel.priceBadge
                    font.pixelSize: 10
                    color: StyleConstants.secondaryLabelColor
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 2
                    bottomPadding: 2
                    background: Rectangle {
                        radius: 4
                        color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                                       StyleConstants.secondaryLabelColor.b, 0.1)
                    }
                }
                AbstractButton {
                    objectName: "keyPageLink"
                    visible: root.viewModel.showsKeyPageLink
                    implicitWidth: linkRow.implicitWidth
                    implicitHeight: linkRow.implicitHeight
                    contentItem: Item {}
                    Row {
                        id: linkRow
                        spacing: 4
                        Label { textFormat: Text.PlainText; text: qsTr("Get API Key"); color: StyleConstants.accentColor }
                        SystemImage { anchors.verticalCenter: parent.verticalCenter; name: "arrow.up.right"; size: 10; color: StyleConstants.accentColor }
                    }
                    onClicked: ViewSupport.openUrl(root.viewModel.keyPageURL)
                }
            }
        }
    }

    Dialog {
        id: alert
        objectName: "errorAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Error")
        standardButtons: Dialog.Ok
        visible: root.viewModel.showAlert
        onClosed: root.viewModel.showAlert = false
        // A fixed width: the message wraps inside it (a width taken from the wrapped text's
        // own width would feed back into itself).
        width: Math.min(400, parent ? parent.width - 40 : 400)
        contentItem: Label {
            textFormat: Text.PlainText
            objectName: "errorAlertMessage"
            wrapMode: Text.WordWrap
            text: root.viewModel.alertMessage
        }
    }
}
