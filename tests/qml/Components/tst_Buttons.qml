import QtQuick
import QtTest
import Talvoro

TestCase {
    id: testCase
    name: "ButtonsAndTips"
    when: windowShown
    width: 500
    height: 400
    visible: true

    Component { id: copyComponent; AnimatedCopyButton { x: 20; y: 20 } }
    Component { id: saveComponent; AnimatedSaveButton { x: 20; y: 60 } }
    Component { id: tipComponent; InfoTip { x: 20; y: 100; title: "Title"; message: "Message" } }
    Component { id: iconComponent; AppIconView { width: 80; height: 80 } }

    function test_copyButtonConfirms() {
        const button = createTemporaryObject(copyComponent, testCase, {textToCopy: "copied text"})
        verify(button)
        const idleWidth = button.implicitWidth
        compare(button.isCopied, false)
        mouseClick(button)
        compare(button.isCopied, true)
        tryVerify(() => button.implicitWidth > idleWidth)   // "Copied" is longer than "Copy"
    }

    function test_saveButtonOpensItsMenu() {
        const button = createTemporaryObject(saveComponent, testCase, {textToSave: "x"})
        verify(button)
        mouseClick(button)
        tryCompare(button.menu, "opened", true)
        compare(button.menu.count, 2)
        compare(button.menu.itemAt(0).text, "Save as TXT")
        compare(button.menu.itemAt(1).text, "Save as MD")
        button.menu.close()
    }

    function test_infoTipToggles_data() {
        return [
            {tag: "no link", url: "", hasLink: false},
            {tag: "not a URL", url: "not a url", hasLink: false},
            {tag: "web page", url: "https://example.com/help", hasLink: true},
        ]
    }

    function test_infoTipToggles(row) {
        const tip = createTemporaryObject(tipComponent, testCase, {learnMoreURL: row.url})
        verify(tip)
        compare(tip.hasLink, row.hasLink)
        mouseClick(tip, 1, 1)                       // on the padding, not the symbol
        tryCompare(tip.popover, "opened", true)
        compare(tip.isShowingTip, true)
        mouseClick(tip, 1, 1)                       // the icon again closes it
        tryCompare(tip.popover, "opened", false)
        compare(tip.isShowingTip, false)
        mouseClick(tip, 1, 1)
        tryCompare(tip.popover, "opened", true)
        mouseClick(testCase, 450, 350)              // outside closes it too
        tryCompare(tip, "isShowingTip", false)
    }

    function test_appIconKeepsItsSizeInASmallerFrame() {
        const view = createTemporaryObject(iconComponent, testCase)
        verify(view)
        compare(view.implicitWidth, 160)
        tryCompare(view, "hasIcon", true)
        const missing = createTemporaryObject(iconComponent, testCase, {iconSource: "qrc:/no/such/icon.svg"})
        tryCompare(missing, "hasIcon", false)
    }
}
