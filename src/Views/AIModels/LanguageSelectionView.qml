pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The transcription-language section of the AI Models page: nothing to choose without a
// model, "Autodetected" for models that detect the language, a picker for multilingual
// models, "English" for English-only ones.
Rectangle {
    id: section
    required property LanguageSelection selection

    objectName: "languageSection"
    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: StyleConstants.windowBackgroundColor

    component Caption: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: StyleConstants.secondaryLabelColor
    }

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: section.width - 24
        spacing: 16

        Label {
            textFormat: Text.PlainText
            text: qsTr("Transcription Language")
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }

        Label {
            textFormat: Text.PlainText
            objectName: "noModelText"
            visible: section.selection.group === LanguageSelection.Group.noModel
            text: qsTr("No model selected")
            font.pixelSize: 12
            color: StyleConstants.secondaryLabelColor
        }

        ColumnLayout {
            objectName: "autodetectedGroup"
            visible: section.selection.group === LanguageSelection.Group.autodetected
            enabled: false
            spacing: 8
            Label { textFormat: Text.PlainText; text: qsTr("Language: Autodetected"); font.pixelSize: 12 }
            Caption { text: qsTr("Current model: ") + section.selection.currentModelDisplayName }
            Caption { text: qsTr("The transcription language is automatically detected by the model.") }
        }

        ColumnLayout {
            objectName: "pickerGroup"
            visible: section.selection.group === LanguageSelection.Group.multilingual
            spacing: 8
            RowLayout {
                spacing: 8
                Label { textFormat: Text.PlainText; text: qsTr("Select Language"); font.pixelSize: 13 }
                ComboBox {
                    id: picker
                    objectName: "languagePicker"
                    model: section.selection.languages
                    textRole: "name"
                    valueRole: "code"
                    currentIndex: section.selection.selectedIndex
                    displayText: currentIndex < 0 ? "" : currentText
                    implicitContentWidthPolicy: ComboBox.WidestText
                    onActivated: (index) => section.selection.pick(picker.valueAt(index))
                }
            }
            Caption { text: qsTr("Current model: ") + section.selection.currentModelDisplayName }
            Caption {
                text: qsTr("This model supports multiple languages. Select a specific language or auto-detect(if available)")
            }
        }

        ColumnLayout {
            objectName: "englishOnlyGroup"
            visible: section.selection.group === LanguageSelection.Group.englishOnly
            spacing: 8
            Label { textFormat: Text.PlainText; text: qsTr("Language: English"); font.pixelSize: 12 }
            Caption { text: qsTr("Current model: ") + section.selection.currentModelDisplayName }
            Caption { text: qsTr("This is an English-optimized model and only supports English transcription.") }
        }
    }
}
