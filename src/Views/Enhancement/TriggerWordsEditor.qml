pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The trigger words of the edited prompt: removable chips in a grid and a field that adds a
// word (trimmed; a word already listed in any letter case is refused).
ColumnLayout {
    id: root
    objectName: "triggerWordsEditor"

    required property PromptEditorModel editor

    spacing: 8

    // As many columns of 140 to 220 as fit.
    readonly property int chipColumns: Math.max(1, Math.floor((width + 8) / (140 + 8)))
    readonly property real chipWidth: Math.min(220, (width - 8 * (chipColumns - 1)) / chipColumns)

    Label {
        textFormat: Text.PlainText
        text: qsTr("Trigger Words")
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: StyleConstants.secondaryLabelColor
    }
    Label {
        textFormat: Text.PlainText
        text: qsTr("Add multiple words that can activate this prompt")
        font.pixelSize: 11
        color: StyleConstants.secondaryLabelColor
    }
    Grid {
        objectName: "triggerWordChips"
        visible: root.editor.triggerWords.length > 0
        Layout.fillWidth: true
        columns: root.chipColumns
        columnSpacing: 8
        rowSpacing: 8
        Repeater {
            model: root.editor.triggerWords
            delegate: TriggerWordItemView {
                required property string modelData
                width: root.chipWidth
                word: modelData
                onDeleteRequested: root.editor.removeTriggerWord(modelData)
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: field
            objectName: "triggerWordField"
            Layout.fillWidth: true
            placeholderText: qsTr("Add trigger word")
            text: root.editor.newTriggerWord
            onTextEdited: root.editor.newTriggerWord = text
            onAccepted: root.editor.addTriggerWord()
        }
        Button {
            objectName: "addTriggerWordButton"
            text: qsTr("Add")
            enabled: root.editor.canAddTriggerWord
            onClicked: root.editor.addTriggerWord()
        }
    }
}
