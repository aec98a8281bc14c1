pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The add or the edit sheet of one replacement rule, 460 wide (520 high to add, 560 to edit).
// Cancel (Escape) closes it; the confirm button (Return) works while both fields hold
// something and closes it once the rule is stored.
Popup {
    id: sheet
    objectName: "replacementSheet"
    required property ReplacementSheetModel sheetModel
    // Told when the sheet closes.
    required property WordReplacementViewModel tableModel

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 460
    height: sheetModel.isEditing ? 560 : 520
    modal: true
    visible: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onClosed: sheet.tableModel.closeSheets()

    function confirm() {
        if (sheet.sheetModel.canConfirm && sheet.sheetModel.confirm())
            sheet.close()
    }

    background: Rectangle {
        color: StyleConstants.windowBackgroundColor
        radius: 10
        border.color: palette.mid
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Item {
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + 24
            CardBackground {
                anchors.fill: parent
                isSelected: false
            }
            RowLayout {
                id: headerRow
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                Button {
                    objectName: "cancelSheet"
                    text: "Cancel"
                    flat: true
                    onClicked: sheet.close()
                }
                Item { Layout.fillWidth: true }
                Label {
                    textFormat: Text.PlainText
                    text: sheet.sheetModel.title
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "confirmSheet"
                    text: sheet.sheetModel.confirmTitle
                    highlighted: true
                    enabled: sheet.sheetModel.canConfirm
                    onClicked: sheet.confirm()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: palette.mid
        }
        ScrollView {
            id: form
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                width: form.availableWidth
                spacing: 20
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 16
                    text: sheet.sheetModel.descriptionText
                    wrapMode: Text.Wrap
                    color: StyleConstants.secondaryLabelColor
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 6
                    RowLayout {
                        Label { textFormat: Text.PlainText; text: "Original Text"; font.weight: Font.DemiBold }
                        Label { textFormat: Text.PlainText; text: "Required"; font.pixelSize: 11; color: StyleConstants.secondaryLabelColor }
                    }
                    TextField {
                        objectName: "originalField"
                        Layout.fillWidth: true
                        placeholderText: "Enter word or phrase to replace (use commas for multiple)"
                        text: sheet.sheetModel.originalWord
                        onTextEdited: sheet.sheetModel.originalWord = text
                        onAccepted: sheet.confirm()
                        focus: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "originalsHint"
                        Layout.fillWidth: true
                        visible: !sheet.sheetModel.isEditing
                        wrapMode: Text.Wrap
                        text: "Separate multiple originals with commas, e.g. paramter, para meter, parametr"
                        font.pixelSize: 11
                        color: StyleConstants.secondaryLabelColor
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 6
                    RowLayout {
                        Label { textFormat: Text.PlainText; text: "Replacement Text"; font.weight: Font.DemiBold }
                        Label { textFormat: Text.PlainText; text: "Required"; font.pixelSize: 11; color: StyleConstants.secondaryLabelColor }
                    }
                    TextArea {
                        objectName: "replacementField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 100
                        text: sheet.sheetModel.replacementWord
                        onTextChanged: sheet.sheetModel.replacementWord = text
                        wrapMode: TextEdit.Wrap
                        background: Rectangle {
                            radius: 6
                            color: palette.base
                            border.color: palette.mid
                        }
                    }
                }
                ColumnLayout {
                    visible: !sheet.sheetModel.isEditing
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 8
                    Layout.bottomMargin: 16
                    spacing: 8
                    Label { textFormat: Text.PlainText; text: "Examples"; color: StyleConstants.secondaryLabelColor }
                    Repeater {
                        model: [
                            {original: "my website link", replacement: "https://tamsek.com/talvoro"},
                            {original: "paramter, para meter, parametr", replacement: "parameter"}
                        ]
                        Rectangle {
                            id: example
                            required property var modelData
                            Layout.fillWidth: true
                            implicitHeight: exampleRow.implicitHeight + 24
                            radius: 8
                            color: palette.base
                            RowLayout {
                                id: exampleRow
                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 12
                                ColumnLayout {
                                    spacing: 4
                                    Label { textFormat: Text.PlainText; text: "Original:"; font.pixelSize: 11; color: StyleConstants.secondaryLabelColor }
                                    Label { textFormat: Text.PlainText; text: example.modelData.original }
                                }
                                SystemImage {
                                    name: "arrow.right"
                                    color: StyleConstants.secondaryLabelColor
                                    size: 11
                                }
                                ColumnLayout {
                                    spacing: 4
                                    Label { textFormat: Text.PlainText; text: "Replacement:"; font.pixelSize: 11; color: StyleConstants.secondaryLabelColor }
                                    Label { textFormat: Text.PlainText; text: example.modelData.replacement }
                                }
                                Item { Layout.fillWidth: true }
                            }
                        }
                    }
                }
            }
        }
    }
}
