import QtQuick
import QtTest
import Talvoro

// The recorder's QML parts load and draw what their inputs say: the status display's content
// by state, the progress dots, the buttons' looks, the record button.
TestCase {
    id: testCase
    name: "RecorderViews"
    when: windowShown
    width: 400
    height: 200
    visible: true

    function make(file, properties) {
        const component = Qt.createComponent("qrc:/Talvoro/Views/Recorder/" + file)
        compare(component.status, Component.Ready, component.errorString())
        const item = createTemporaryObject(component, testCase, properties || {})
        verify(item, file)
        return item
    }

    function findText(item, text) {
        if (item.text === text && item.visible)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findText(item.children[i], text)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item) {
            const inner = findText(item.contentItem, text)
            if (inner)
                return inner
        }
        return null
    }

    function test_everyComponentLoads() {
        const files = ["AudioVisualizer.qml", "StaticVisualizer.qml", "ProgressAnimation.qml", "RecorderStatusDisplay.qml",
                       "RecorderToggleButton.qml", "RecorderRecordButton.qml", "ProcessingIndicator.qml",
                       "EnhancementPromptRow.qml", "PowerModeRow.qml", "RecorderIcon.qml", "RecorderSwitch.qml"]
        for (const file of files)
            make(file)
    }

    function test_statusDisplayContentByState() {
        const display = make("RecorderStatusDisplay.qml", {currentState: 2})
        verify(findText(display, "Transcribing"))
        display.currentState = 3
        verify(findText(display, "Enhancing"))
        verify(!findText(display, "Transcribing"))
        display.currentState = 1
        verify(!findText(display, "Enhancing"))
        compare(display.isRecording, true)
        display.menuBarHeight = 24
        fuzzyCompare(display.barScale, 0.64, 1e-9)
        display.menuBarHeight = -1
        compare(display.barScale, 1)
    }

    function test_progressDotsStepWhileShown() {
        const dots = make("ProgressAnimation.qml", {animationSpeed: 0.02})
        compare(dots.currentDot, 0)
        tryVerify(function() { return dots.currentDot === -1 }, 2000)
        dots.visible = false
        const held = dots.currentDot
        wait(100)
        compare(dots.currentDot, held)
    }

    function test_toggleButtonLooks() {
        const symbol = make("RecorderToggleButton.qml", {icon: "checkmark.seal.fill", isEnabled: false})
        compare(symbol.isEmoji, false)
        fuzzyCompare(symbol.labelColor.a, 0.6, 0.01)
        symbol.isEnabled = true
        fuzzyCompare(symbol.labelColor.a, 1.0, 0.01)
        symbol.disabled = true
        fuzzyCompare(symbol.labelColor.a, 0.3, 0.01)

        const emoji = make("RecorderToggleButton.qml", {icon: "\u2605", isEnabled: true})
        compare(emoji.isEmoji, true)
        let clicks = 0
        emoji.clicked.connect(function() { clicks++ })
        mouseClick(emoji)
        compare(clicks, 1)
        emoji.disabled = true
        mouseClick(emoji)
        compare(clicks, 1)
    }

    function test_recordButtonIgnoresClicksWhileProcessing() {
        const button = make("RecorderRecordButton.qml", {isRecording: true})
        let clicks = 0
        button.clicked.connect(function() { clicks++ })
        compare(button.buttonColor, Qt.color("#ff453a"))
        mouseClick(button)
        compare(clicks, 1)
        button.isProcessing = true
        fuzzyCompare(button.buttonColor.b, 0.45, 0.01)
        mouseClick(button)
        compare(clicks, 1)
    }
}
