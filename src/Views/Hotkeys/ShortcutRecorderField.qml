import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The field that records the key combination of one named shortcut. Click it and press the
// keys; Esc stops, Backspace clears.
FocusScope {
    id: root
    property alias shortcutName: recorder.name
    readonly property alias recorder: recorder
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    ShortcutRecorder { id: recorder }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 6

        Button {
            id: field
            focus: true
            Layout.minimumWidth: 160
            text: recorder.isRecording ? qsTr("Press keys…")
                                       : (recorder.hasShortcut ? recorder.shortcutText : qsTr("Record Shortcut"))
            highlighted: recorder.isRecording
            onClicked: {
                forceActiveFocus()
                recorder.isRecording ? recorder.stopRecording() : recorder.startRecording()
            }
            onActiveFocusChanged: if (!activeFocus) recorder.stopRecording()
            Keys.onPressed: (event) => {
                if (recorder.isRecording)
                    event.accepted = recorder.keyPressed(event.key, event.modifiers)
            }
        }
        ToolButton {
            visible: recorder.hasShortcut && !recorder.isRecording
            text: "\u2715"
            onClicked: recorder.clear()
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Clear shortcut")
        }
        Label {
            visible: recorder.message.length > 0
            text: recorder.message
            opacity: 0.7
        }
    }
}
