import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The output-format settings behind the gear: the selected language's whisper prompt with
// Edit / Save, and the switches for the trailing space, the text formatting and voice
// activity detection.
Rectangle {
    id: panel
    required property OutputFormatSettings settings
    required property string guideURL

    objectName: "modelSettingsView"
    implicitHeight: column.implicitHeight + 32
    radius: 10
    color: StyleConstants.windowBackgroundColor

    component SwitchRow: RowLayout {
        id: switchRow
        required property string title
        required property string tipTitle
        required property string tipMessage
        required property bool on
        signal toggled(bool on)
        spacing: 8
        Switch {
            id: toggle
            objectName: switchRow.objectName + "Switch"
            text: switchRow.title
            checked: switchRow.on
            onToggled: switchRow.toggled(checked)
        }
        InfoTip { title: switchRow.tipTitle; message: switchRow.tipMessage }
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                textFormat: Text.PlainText
                text: qsTr("Output Format")
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            InfoTip {
                title: qsTr("Output Format Guide")
                message: qsTr("Unlike GPT, Voice Models(whisper) follows the style of your prompt rather than instructions. Use examples of your desired output format instead of commands.")
                learnMoreURL: panel.guideURL
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "editPromptButton"
                text: panel.settings.isEditing ? qsTr("Save") : qsTr("Edit")
                font.pixelSize: 11
                onClicked: panel.settings.editOrSave()
            }
        }

        Rectangle {
            objectName: "promptDisplay"
            visible: !panel.settings.isEditing
            Layout.fillWidth: true
            implicitHeight: shown.implicitHeight + 16
            radius: 6
            color: Qt.rgba(StyleConstants.windowBackgroundColor.r, StyleConstants.windowBackgroundColor.g,
                           StyleConstants.windowBackgroundColor.b, 0.4)
            border.width: 1
            border.color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                                  StyleConstants.secondaryLabelColor.b, 0.2)
            Label {
                textFormat: Text.PlainText
                id: shown
                x: 8
                y: 8
                width: parent.width - 16
                wrapMode: Text.Wrap
                text: panel.settings.displayedPrompt
                font.pixelSize: 12
                color: StyleConstants.secondaryLabelColor
            }
        }

        ScrollView {
            visible: panel.settings.isEditing
            Layout.fillWidth: true
            Layout.preferredHeight: 80
            // The editor wraps at the view's width instead of sizing the view.
            contentWidth: availableWidth
            TextArea {
                objectName: "promptEditor"
                text: panel.settings.editorText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 12
                padding: 8
                onTextChanged: if (text !== panel.settings.editorText) panel.settings.editorText = text
                background: Rectangle {
                    radius: 6
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                                          StyleConstants.secondaryLabelColor.b, 0.2)
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            implicitHeight: 1
            color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                           StyleConstants.secondaryLabelColor.b, 0.25)
        }

        SwitchRow {
            objectName: "trailingSpace"
            title: qsTr("Add space after paste")
            tipTitle: qsTr("Trailing Space")
            tipMessage: qsTr("Automatically add a space after pasted text. Useful for space-delimited languages.")
            on: panel.settings.appendTrailingSpace
            onToggled: (on) => panel.settings.appendTrailingSpace = on
        }
        SwitchRow {
            objectName: "textFormatting"
            title: qsTr("Automatic text formatting")
            tipTitle: qsTr("Automatic Text Formatting")
            tipMessage: qsTr("Apply intelligent text formatting to break large block of text into paragraphs.")
            on: panel.settings.isTextFormattingEnabled
            onToggled: (on) => panel.settings.isTextFormattingEnabled = on
        }
        SwitchRow {
            objectName: "voiceActivity"
            title: qsTr("Voice Activity Detection (VAD)")
            tipTitle: qsTr("Voice Activity Detection")
            tipMessage: qsTr("Detect speech segments and filter out silence to improve accuracy of local models.")
            on: panel.settings.isVADEnabled
            onToggled: (on) => panel.settings.isVADEnabled = on
        }
        RowLayout {
            objectName: "voiceActivityModelRow"
            visible: panel.settings.isVADEnabled && !panel.settings.isVoiceActivityModelInstalled
            Layout.fillWidth: true
            spacing: 8
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: StyleConstants.secondaryLabelColor
                text: panel.settings.isDownloadingVoiceActivityModel
                      ? qsTr("Downloading the voice activity model... ")
                        + Math.floor(panel.settings.voiceActivityModelProgress * 100) + "%"
                      : qsTr("The voice activity model is not installed yet: whisper models transcribe without it.")
            }
            Button {
                objectName: "downloadVoiceActivityModelButton"
                visible: !panel.settings.isDownloadingVoiceActivityModel
                text: qsTr("Download")
                font.pixelSize: 11
                onClicked: panel.settings.downloadVoiceActivityModel()
            }
        }
    }
}
