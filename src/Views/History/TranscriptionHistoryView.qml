pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The "History" page: the search field, the stored transcriptions as cards twenty at a time
// with Load More, and while records are selected a toolbar over the bottom of the page to
// analyse, export or delete them, or to select or deselect all.
Item {
    id: page
    objectName: "historyView"

    // The page's model, made for this showing; it holds the records' view model.
    required property HistoryPageModel pageModel
    readonly property TranscriptionHistoryViewModel viewModel: pageModel.history
    // The analysis of the selection, given `transcriptions`; none: Analyze shows nothing yet.
    property Component analysisSheet: null
    // The player of a card's recording, given `url`.
    property Component audioPlayer: null

    // Where a copy's confirmation stands clear of the search field: above the cards.
    readonly property real clipboardMessageTop: list.y + 2

    // On screen while shown in a visible window: the first page loads each time it appears.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    onOnScreenChanged: onScreen ? viewModel.pageAppeared() : viewModel.pageDisappeared()
    Component.onCompleted: if (onScreen) viewModel.pageAppeared()
    Component.onDestruction: viewModel.pageDisappeared()

    // One action of the selection toolbar: its title and symbol (none: the title alone).
    component SelectionAction: ToolButton {
        id: action
        required property string title
        property string symbol: ""
        objectName: "toolbar:" + title
        flat: true
        contentItem: RowLayout {
            spacing: 4
            SystemImage {
                visible: action.symbol !== ""
                name: action.symbol
                color: StyleConstants.accentColor
                size: 14
            }
            Label {
                textFormat: Text.PlainText
                text: action.title
                color: StyleConstants.accentColor
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: StyleConstants.controlBackgroundColor
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The search field.
        Item {
            Layout.fillWidth: true
            implicitHeight: searchRow.implicitHeight + 24 + 32
            CardBackground {
                x: 24
                y: 16
                width: parent.width - 48
                height: searchRow.implicitHeight + 24
                isSelected: false
            }
            RowLayout {
                id: searchRow
                x: 36
                y: 28
                width: parent.width - 72
                SystemImage {
                    name: "magnifyingglass"
                    color: StyleConstants.secondaryLabelColor
                    size: 16
                }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: "Search transcriptions"
                    font.pixelSize: 16
                    background: Item {}
                    text: page.viewModel.searchText
                    onTextEdited: page.viewModel.searchText = text
                }
            }
        }

        // Nothing to show.
        Item {
            objectName: "emptyState"
            visible: page.viewModel.showsEmptyState
            Layout.fillWidth: true
            Layout.fillHeight: true
            CardBackground {
                anchors.fill: parent
                anchors.margins: 24
                isSelected: false
            }
            Column {
                anchors.centerIn: parent
                spacing: 20
                SystemImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "doc.text.magnifyingglass"
                    color: StyleConstants.secondaryLabelColor
                    size: 50
                }
                Label {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No transcriptions found"
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                }
                Label {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Your history will appear here"
                    font.pixelSize: 18
                    color: StyleConstants.secondaryLabelColor
                }
            }
        }

        ListView {
            id: list
            objectName: "historyList"
            visible: !page.viewModel.showsEmptyState
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            clip: true
            spacing: 10
            leftMargin: 24
            rightMargin: 24
            topMargin: 24
            bottomMargin: 24 + (page.viewModel.selectedCount > 0 ? 60 : 0)
            model: page.viewModel.records
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: TranscriptionCard {
                required property int index
                required property historyRow row
                record: row.record
                isSelected: row.isSelected
                isExpanded: row.isExpanded
                width: list.width - list.leftMargin - list.rightMargin
                audioPlayer: page.audioPlayer
                onTapped: page.viewModel.toggleExpansion(row.rowId)
                onToggleSelectionRequested: page.viewModel.toggleSelection(row.rowId)
                onDeleteRequested: page.viewModel.deleteTranscription(row.rowId)
                onCopyRequested: (text) => page.viewModel.copyText(text)
                onCopyReported: (copied) => page.viewModel.reportCopy(copied)
            }

            // The Load More row ends the list. (Made from its own file: a footer written inline
            // in this file cannot be built by the list under bound components.)
            footer: Qt.createComponent("HistoryLoadMoreRow.qml")
            onFooterItemChanged: {
                const row = list.footerItem as HistoryLoadMoreRow
                if (row) {
                    row.viewModel = page.viewModel
                    row.width = Qt.binding(() => list.width - list.leftMargin - list.rightMargin)
                }
            }

            // A card opened by a tap is scrolled into view.
            Connections {
                target: page.viewModel
                function onExpandedChanged() {
                    if (page.viewModel.expandedIndex >= 0)
                        Qt.callLater(() => list.positionViewAtIndex(page.viewModel.expandedIndex, ListView.Contain))
                }
            }
        }
    }

    // A card's copy, confirmed above the top right of the cards.
    ClipboardMessageOverlay {
        objectName: "historyClipboardMessage"
        x: list.x + list.leftMargin
        y: page.clipboardMessageTop
        width: list.width - list.leftMargin - list.rightMargin
        height: list.height - 2
        z: 1
        padding: 0
        message: page.viewModel.clipboardMessage
        isFailure: page.viewModel.isClipboardMessageFailure
    }

    // The selection toolbar.
    Rectangle {
        id: toolbar
        objectName: "selectionToolbar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: toolbarRow.implicitHeight + 32
        visible: opacity > 0
        opacity: page.viewModel.selectedCount > 0 ? 1 : 0
        anchors.bottomMargin: page.viewModel.selectedCount > 0 ? 0 : -height
        color: StyleConstants.windowBackgroundColor
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.top
            height: 3
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.1) }
            }
        }

        RowLayout {
            id: toolbarRow
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12
            Label {
                textFormat: Text.PlainText
                objectName: "selectionCount"
                text: page.viewModel.selectionCountText
                font.pixelSize: 14
                color: StyleConstants.secondaryLabelColor
            }
            Item { Layout.fillWidth: true }
            SelectionAction {
                title: "Analyze"
                symbol: "chart.bar.xaxis"
                onClicked: page.viewModel.analyzeSelection()
            }
            SelectionAction {
                title: "Export"
                symbol: "square.and.arrow.up"
                onClicked: page.viewModel.exportSelection()
            }
            SelectionAction {
                title: "Delete"
                symbol: "trash"
                onClicked: page.viewModel.requestDeleteSelection()
            }
            SelectionAction {
                title: page.viewModel.offersSelectAll ? "Select All" : "Deselect All"
                onClicked: page.viewModel.offersSelectAll ? page.viewModel.selectAllTranscriptions()
                                                          : page.viewModel.deselectAll()
            }
        }
    }

    Dialog {
        id: deleteAlert
        objectName: "deleteAlert"
        anchors.centerIn: parent
        modal: true
        title: "Delete Selected Items?"
        visible: page.viewModel.showDeleteConfirmation
        onClosed: page.viewModel.showDeleteConfirmation = false
        width: 400
        contentItem: Label {
            textFormat: Text.PlainText
            text: page.viewModel.deleteConfirmationMessage
            wrapMode: Text.Wrap
        }
        // Both buttons on one line, inset from the dialog's edges.
        footer: Item {
            implicitHeight: deleteButtons.implicitHeight + 24
            RowLayout {
                id: deleteButtons
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "confirmDelete"
                    text: "Delete"
                    palette.buttonText: StyleConstants.systemRed
                    onClicked: page.viewModel.deleteSelectedTranscriptions()
                }
                Button {
                    objectName: "cancelDelete"
                    text: "Cancel"
                    onClicked: deleteAlert.close()
                }
            }
        }
    }

    Popup {
        id: analysis
        anchors.centerIn: parent
        modal: true
        // The page behind the sheet is dimmed, as behind any sheet.
        dim: true
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
        visible: page.viewModel.showAnalysisView && page.analysisSheet !== null
        onClosed: page.viewModel.showAnalysisView = false
        contentItem: Loader {
            active: analysis.visible && page.viewModel.selectedCount > 0
            sourceComponent: page.analysisSheet
        }
    }
}
