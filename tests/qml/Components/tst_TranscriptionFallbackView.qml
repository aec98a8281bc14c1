import QtQuick
import QtTest
import Talvoro

TestCase {
    id: testCase
    name: "TranscriptionFallbackView"
    when: windowShown
    width: 400
    height: 200
    visible: true

    Component {
        id: viewComponent
        TranscriptionFallbackView {
            width: 300
            height: 120
            property var edits: []
            property int closes: 0
            property int copies: 0
            onTextEdited: text => edits.push(text)
            onCloseRequested: closes++
            onCopied: copies++
        }
    }

    function test_fillCountsAsOneChange_data() {
        return [
            {tag: "transcript", text: "Hello", edits: ["Hello"]},
            {tag: "empty", text: "", edits: []},
        ]
    }

    function test_fillCountsAsOneChange(row) {
        const view = createTemporaryObject(viewComponent, testCase, {transcriptionText: row.text})
        verify(view)
        compare(view.edits, row.edits)
        compare(view.editor.text, row.text)
    }

    function test_typingReportsTheWholeText() {
        const view = createTemporaryObject(viewComponent, testCase, {transcriptionText: "ab"})
        view.focusContent()
        keyClick(Qt.Key_C)
        compare(view.editableText, "abc")
        compare(view.edits, ["ab", "abc"])
    }

    function test_copyButtonOnlyWhileOverTheTitleBar() {
        const view = createTemporaryObject(viewComponent, testCase, {transcriptionText: "x"})
        compare(view.isHoveringTitleBar, false)
        mouseMove(view.titleBar, 3, 3)                   // the bar's padding counts
        tryCompare(view, "isHoveringTitleBar", true)
        tryCompare(view.copyButton, "opacity", 1)
        mouseMove(view.editor, 40, 40)
        tryCompare(view, "isHoveringTitleBar", false)
        tryCompare(view.copyButton, "visible", false)
    }

    function test_ctrlWClosesOnceWithoutCopying() {
        const view = createTemporaryObject(viewComponent, testCase, {transcriptionText: "x"})
        view.focusContent()
        keyClick(Qt.Key_W, Qt.ControlModifier)
        compare(view.closes, 1)
        compare(view.copies, 0)
        compare(view.editableText, "x")
    }
}
