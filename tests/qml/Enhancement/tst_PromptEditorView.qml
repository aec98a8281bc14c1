import QtQuick
import QtTest
import Talvoro
import TalvoroTest

// The prompt editor sheet driven with keys and the mouse: Ctrl+Return saves only while Save
// is on, Return in the trigger-word field adds the word, the icon menu sets the icon.
TestCase {
    id: testCase
    name: "PromptEditorView"
    when: windowShown
    width: 760
    height: 720
    visible: true

    property var pageModels: []

    Component {
        id: editorComponent
        PromptEditorView {
            anchors.fill: parent
        }
    }

    // The first visible item of this name.
    function findNamed(item, name) {
        if (!item.visible)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function typeText(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function openAddSheet() {
        const pageModel = Fixtures.enhancementSettingsViewModel([])
        pageModels.push(pageModel)
        pageModel.promptGrid.addNew()
        verify(pageModel.promptEditor)
        const view = createTemporaryObject(editorComponent, testCase, {editor: pageModel.promptEditor})
        verify(view)
        waitForItemPolished(view)
        return {pageModel: pageModel, view: view}
    }

    function test_ctrlReturnSavesOnlyWhileSaveIsOn() {
        const sheet = openAddSheet()
        const title = findNamed(sheet.view, "titleField")
        const save = findNamed(sheet.view, "saveButton")
        verify(!save.enabled)
        mouseClick(title)
        keyClick("T")
        compare(sheet.pageModel.promptEditor.title, "T")
        keyClick(Qt.Key_Return, Qt.ControlModifier)   // no instructions yet: nothing happens
        verify(sheet.pageModel.promptEditor !== null)
        compare(Fixtures.storedPromptTitles().length, 2)

        mouseClick(findNamed(sheet.view, "instructionsEditor"))
        keyClick(" ")
        verify(save.enabled)
        keyClick(Qt.Key_Return, Qt.ControlModifier)
        compare(Fixtures.storedPromptTitles(), ["Default", "Assistant", "T"])
        compare(sheet.pageModel.promptEditor, null)   // the sheet closed
    }

    function test_returnInTheTriggerWordFieldAddsAChip() {
        const sheet = openAddSheet()
        const field = findNamed(sheet.view, "triggerWordField")
        const add = findNamed(sheet.view, "addTriggerWordButton")
        mouseClick(field)
        verify(!add.enabled)
        keyClick(" ")
        verify(!add.enabled)
        typeText("email")
        verify(add.enabled)
        keyClick(Qt.Key_Return)
        compare(sheet.pageModel.promptEditor.triggerWords, ["email"])
        compare(field.text, "")
        // The same word in another case is refused and stays in the field.
        typeText("EMAIL")
        mouseClick(add)
        compare(sheet.pageModel.promptEditor.triggerWords, ["email"])
        compare(field.text, "EMAIL")
        // The chip's button removes the word.
        const remove = findNamed(findNamed(sheet.view, "triggerWordChips"), "removeWordButton")
        verify(remove)
        mouseClick(remove)
        compare(sheet.pageModel.promptEditor.triggerWords, [])
    }

    function test_theIconMenuSetsTheIcon() {
        const sheet = openAddSheet()
        const button = findNamed(sheet.view, "iconMenuButton")
        compare(findNamed(sheet.view, "selectedIconTitle").text, "Document")
        mouseClick(button)
        const menu = sheet.view.iconMenu
        verify(menu)
        tryCompare(menu, "opened", true)
        let entry = null
        for (let i = 0; i < menu.lines.count; ++i) {
            const line = menu.lines.itemAt(i)
            if (line.isEntry && line.modelData.title === "Terminal")
                entry = line
        }
        verify(entry)
        // Later than a double click of the button would be.
        mouseClick(entry, entry.width / 2, entry.height / 2, Qt.LeftButton, Qt.NoModifier,
                   Qt.styleHints.mouseDoubleClickInterval + 10)
        compare(sheet.pageModel.promptEditor.selectedIcon, "terminal.fill")
        compare(findNamed(sheet.view, "selectedIconTitle").text, "Terminal")
        tryCompare(menu, "opened", false)
    }
}
