pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The result of a transcribed file: the transcript and, where there is one, the enhanced
// text as two tabs, with copy and save buttons for the shown text and the audio's duration.
ColumnLayout {
    id: result
    objectName: "transcriptionResultView"
    required property QtObject transcription
    spacing: 16

    TranscriptionResultViewModel {
        id: resultModel
        transcription: result.transcription
    }
    readonly property TranscriptionResultViewModel model: resultModel

    Label {
        textFormat: Text.PlainText
        text: "Transcription Result"
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: resultModel.availableTabs.length > 1 ? 2 : 6
        Repeater {
            model: resultModel.availableTabs.length > 1 ? resultModel.availableTabs : []
            HistoryTabButton {
                required property string modelData
                title: modelData
                isSelected: resultModel.selectedTab === modelData
                selectedOpacity: 1
                onClicked: resultModel.selectedTab = modelData
            }
        }
        Item { Layout.fillWidth: true }
        AnimatedCopyButton { textToCopy: resultModel.textForSelectedTab }
        AnimatedSaveButton { textToSave: resultModel.textForSelectedTab }
    }

    ScrollView {
        id: textArea
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        TextEdit {
            objectName: "resultText"
            width: textArea.availableWidth
            text: resultModel.textForSelectedTab
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: StyleConstants.primaryLabelColor
        }
    }

    Label {
        textFormat: Text.PlainText
        text: "Duration: " + resultModel.durationText
        font.pixelSize: 11
        color: StyleConstants.secondaryLabelColor
    }
}
