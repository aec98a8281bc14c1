import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The recorder control of one named shortcut in the settings' small size: click it and press
// the keys (Esc stops, Backspace clears); the cross clears what is recorded.
RowLayout {
    id: root
    required property ShortcutRecorder recorder
    spacing: 4

    Button {
        id: field
        objectName: "recorderField"
        focusPolicy: Qt.StrongFocus
        Layout.minimumWidth: 130
        font.pixelSize: 12
        text: root.recorder.isRecording ? qsTr("Press keys…")
                                        : (root.recorder.hasShortcut ? root.recorder.shortcutText
                                                                     : qsTr("Record Shortcut"))
        highlighted: root.recorder.isRecording
        onClicked: {
            forceActiveFocus()
            root.recorder.isRecording ? root.recorder.stopRecording() : root.recorder.startRecording()
        }
        onActiveFocusChanged: if (!activeFocus) root.recorder.stopRecording()
        Keys.onPressed: (event) => {
            if (root.recorder.isRecording)
                event.accepted = root.recorder.keyPressed(event.key, event.modifiers)
        }
    }
    ToolButton {
        visible: root.recorder.hasShortcut && !root.recorder.isRecording
        text: "\u2715"
        font.pixelSize: 11
        onClicked: root.recorder.clear()
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Clear shortcut")
    }
    Label {
        textFormat: Text.PlainText
        visible: root.recorder.message.length > 0
        text: root.recorder.message
        font.pixelSize: 11
        color: StyleConstants.secondaryLabelColor
    }
}
