pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// One history record as a card: date and time, the recording's length and two lines of the
// transcript; expanded, the tabs with the chosen text and its copy button, the recording and
// the run's details. The owner decides expansion and selection and is told of taps, of the
// check box and of the context menu's copies and Delete.
Item {
    id: card
    objectName: "transcriptionCard"

    required property QtObject record
    required property bool isExpanded
    required property bool isSelected
    // The player of the recording, given `url`; none shows the recording's file name.
    property Component audioPlayer: null

    signal tapped()
    signal deleteRequested()
    signal toggleSelectionRequested()
    // The context menu's Copy Enhanced or Copy Original, with the text to copy.
    signal copyRequested(string text)
    // The card's Copy button copied its text (or the clipboard refused it).
    signal copyReported(bool copied)

    readonly property TranscriptionCardModel model: cardModel
    implicitHeight: row.implicitHeight + 32

    TranscriptionCardModel {
        id: cardModel
        record: card.record
        isExpanded: card.isExpanded
    }

    CardBackground {
        anchors.fill: parent
        isSelected: false
        cornerRadius: 12
    }

    TapHandler {
        onTapped: card.tapped()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.popup()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        CircularCheckbox {
            Layout.alignment: Qt.AlignVCenter
            isOn: card.isSelected
            onToggledByUser: card.toggleSelectionRequested()
        }

        // A positioner column, not a layout: what the card shows changes with its expansion,
        // and a layout left a part that had been hidden since the card was made (a card made
        // expanded after a search, then collapsed) at the top, over the date.
        Column {
            id: details
            Layout.fillWidth: true
            // The width is the row's to give: none asked for, so it does not feed back.
            Layout.preferredWidth: 0
            Layout.alignment: Qt.AlignVCenter
            spacing: 12

            RowLayout {
                width: details.width
                Label {
                    objectName: "timestamp"
                    textFormat: Text.PlainText
                    text: cardModel.timestampText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: StyleConstants.secondaryLabelColor
                }
                Item { Layout.fillWidth: true }
                Label {
                    textFormat: Text.PlainText
                    objectName: "durationPill"
                    text: cardModel.durationText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: StyleConstants.systemBlue
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 4
                    bottomPadding: 4
                    background: Rectangle {
                        radius: 6
                        color: Qt.rgba(StyleConstants.systemBlue.r, StyleConstants.systemBlue.g,
                                       StyleConstants.systemBlue.b, 0.1)
                    }
                }
            }

            Label {
                objectName: "preview"
                visible: !card.isExpanded
                width: details.width
                text: cardModel.previewText
                textFormat: Text.PlainText
                font.pixelSize: 15
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeight: 1.1
            }

            // The tabs and the copy button, 8 above and below and 4 in from the sides.
            Item {
                visible: card.isExpanded
                width: details.width
                implicitHeight: tabsRow.implicitHeight + 16
                RowLayout {
                    id: tabsRow
                    x: 4
                    y: 8
                    width: parent.width - 8
                    spacing: 4
                    Repeater {
                        model: cardModel.availableTabs
                        HistoryTabButton {
                            required property string modelData
                            objectName: "tab:" + modelData
                            title: modelData
                            isSelected: cardModel.selectedTab === modelData
                            onClicked: cardModel.selectedTab = modelData
                        }
                    }
                    Item { Layout.fillWidth: true }
                    AnimatedCopyButton {
                        objectName: "cardCopyButton"
                        textToCopy: cardModel.copyText
                        onCopyFinished: (copied) => card.copyReported(copied)
                    }
                }
            }

            // The chosen tab's text, at most 300 high.
            ScrollView {
                id: contentArea
                visible: card.isExpanded
                width: details.width
                height: Math.min(300, contentColumn.implicitHeight + 16)
                clip: true
                contentWidth: availableWidth

                Column {
                    id: contentColumn
                    width: contentArea.availableWidth
                    topPadding: 8
                    bottomPadding: 8
                    spacing: 12

                    TextEdit {
                        objectName: "contentText"
                        visible: cardModel.selectedTab !== "AI Request"
                        width: parent.width
                        text: cardModel.contentText
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 15
                        color: StyleConstants.primaryLabelColor
                    }
                    Repeater {
                        model: cardModel.aiRequestSections
                        Column {
                            id: section
                            required property requestSection modelData
                            width: contentColumn.width
                            spacing: 6
                            Label {
                                textFormat: Text.PlainText
                                text: section.modelData.title
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: StyleConstants.secondaryLabelColor
                            }
                            TextEdit {
                                width: parent.width
                                text: section.modelData.message
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                font.pixelSize: 13
                                font.family: "monospace"
                                color: StyleConstants.primaryLabelColor
                            }
                        }
                    }
                }
            }

            // The recording, under a divider with 8 above and below.
            Item {
                visible: card.isExpanded && cardModel.hasAudioFile
                width: details.width
                implicitHeight: 17
                Rectangle {
                    y: 8
                    width: parent.width
                    height: 1
                    color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                                   StyleConstants.secondaryLabelColor.b, 0.3)
                }
            }
            Loader {
                objectName: "audioPlayer"
                active: card.isExpanded && cardModel.hasAudioFile && card.audioPlayer !== null
                visible: active
                width: details.width
                sourceComponent: card.audioPlayer
                onLoaded: if (item && "url" in item) item.url = cardModel.audioFileUrl
            }
            RowLayout {
                objectName: "audioRow"
                visible: card.isExpanded && cardModel.hasAudioFile && card.audioPlayer === null
                width: details.width
                spacing: 8
                SystemImage {
                    name: "waveform"
                    color: StyleConstants.secondaryLabelColor
                    size: 14
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: cardModel.audioFileName
                    elide: Text.ElideMiddle
                    font.pixelSize: 13
                    color: StyleConstants.secondaryLabelColor
                }
            }

            // The run's details, under a divider.
            Item {
                visible: card.isExpanded && cardModel.metadataRows.length > 0
                width: details.width
                implicitHeight: 17
                Rectangle {
                    y: 8
                    width: parent.width
                    height: 1
                    color: Qt.rgba(StyleConstants.secondaryLabelColor.r, StyleConstants.secondaryLabelColor.g,
                                   StyleConstants.secondaryLabelColor.b, 0.3)
                }
            }
            Column {
                visible: card.isExpanded && cardModel.metadataRows.length > 0
                width: details.width
                spacing: 10
                Repeater {
                    model: cardModel.metadataRows
                    RowLayout {
                        id: metadataRow
                        required property metadataRow modelData
                        width: details.width
                        spacing: 12
                        Item {
                            implicitWidth: 20
                            implicitHeight: 16
                            SystemImage {
                                anchors.centerIn: parent
                                name: metadataRow.modelData.icon
                                color: StyleConstants.secondaryLabelColor
                                size: 13
                            }
                        }
                        Label {
                            text: metadataRow.modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                        Item { Layout.fillWidth: true }
                        Label {
                            text: metadataRow.modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: StyleConstants.secondaryLabelColor
                        }
                    }
                }
            }
        }
    }

    Menu {
        id: contextMenu
        MenuItem {
            text: "Copy Enhanced"
            visible: cardModel.hasEnhancedText
            height: visible ? implicitHeight : 0
            onTriggered: card.copyRequested(cardModel.enhancedText)
        }
        MenuItem {
            text: "Copy Original"
            onTriggered: card.copyRequested(cardModel.originalText)
        }
        MenuItem {
            text: "Delete"
            onTriggered: card.deleteRequested()
        }
    }
}
