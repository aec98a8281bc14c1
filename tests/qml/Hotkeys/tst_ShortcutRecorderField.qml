import QtQuick
import QtTest
import Talvoro

TestCase {
    id: testCase
    name: "ShortcutRecorderField"
    when: windowShown
    width: 400
    height: 80

    function test_recordsAndClearsACombination() {
        const component = Qt.createComponent("qrc:/Talvoro/Views/Hotkeys/ShortcutRecorderField.qml")
        compare(component.status, Component.Ready, component.errorString())
        const field = createTemporaryObject(component, testCase, {shortcutName: "qmlTestShortcut"})
        verify(field)
        field.recorder.clear()
        compare(field.recorder.hasShortcut, false)
        field.forceActiveFocus()
        field.recorder.startRecording()
        verify(field.recorder.isRecording)
        keyClick(Qt.Key_K, Qt.ControlModifier | Qt.AltModifier)
        compare(field.recorder.isRecording, false)
        compare(field.recorder.shortcutText, "Ctrl+Alt+K")
        field.recorder.clear()
        compare(field.recorder.hasShortcut, false)
    }
}
