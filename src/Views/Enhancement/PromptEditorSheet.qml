pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Talvoro

// The add and edit prompt sheet: the prompt editor over the window while `editor` is set.
Popup {
    id: sheet
    objectName: "promptEditorSheet"

    // The open sheet's editor; null while no sheet is open.
    property PromptEditorModel editor: null
    // The editor the sheet shows; kept while the sheet closes, so its view never sees none.
    property PromptEditorModel shownEditor: null
    onEditorChanged: if (sheet.editor) sheet.shownEditor = sheet.editor

    parent: Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    anchors.centerIn: parent
    width: Math.max(700, Math.min(parent ? parent.width - 40 : 700, 820))
    height: Math.max(500, parent ? parent.height - 40 : 500)
    visible: sheet.editor !== null

    // The page under the sheet is dimmed and the sheet has an edge, so that the two never
    // read as one surface.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.2) }
    background: Rectangle {
        color: StyleConstants.windowBackgroundColor
        radius: 10
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.15)
    }

    // A menu the editor opened goes with the sheet.
    onAboutToHide: {
        const shown = editorViews.itemAt(0) as PromptEditorView
        if (shown)
            shown.iconMenu.close()
    }

    // One editor view while the sheet is open.
    Repeater {
        id: editorViews
        model: sheet.visible && sheet.shownEditor !== null ? 1 : 0
        delegate: PromptEditorView {
            width: sheet.availableWidth
            height: sheet.availableHeight
            editor: sheet.shownEditor
        }
    }
}
