pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The dictation-trigger settings: the two hotkeys (with the recorder of a custom shortcut),
// the middle-button switch and delay, the cancel shortcut and the last-transcription
// shortcuts. Shows why nothing works when the session has no global input (Wayland).
ColumnLayout {
    id: root
    required property var hotkeyManager
    spacing: 10

    Label {
        objectName: "unavailableNotice"
        visible: root.hotkeyManager && !root.hotkeyManager.isGlobalInputAvailable
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: root.hotkeyManager ? root.hotkeyManager.globalInputUnavailableReason : ""
        color: "#c0392b"
    }

    component HotkeyRow: RowLayout {
        id: hotkeyRow
        property string title
        property string shortcutName
        property int selection
        signal chosen(int option)
        spacing: 8
        Label { text: hotkeyRow.title; Layout.preferredWidth: 120 }
        ComboBox {
            id: picker
            objectName: "hotkeyPicker"
            model: root.hotkeyManager ? root.hotkeyManager.hotkeyOptions : []
            textRole: "displayName"
            currentIndex: hotkeyRow.selection
            Layout.preferredWidth: 210
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                width: picker.width
                enabled: modelData.isAvailable
                text: modelData.keyDescription.length > 0
                      ? modelData.displayName + "  \u2014 " + modelData.keyDescription
                      : modelData.displayName
            }
            onActivated: (index) => hotkeyRow.chosen(index)
        }
        ShortcutRecorderField {
            id: customField
            visible: picker.currentIndex === HotkeyManager.HotkeyOption.custom
            shortcutName: hotkeyRow.shortcutName
        }
        Connections {
            target: customField.recorder
            function onShortcutChanged() { root.hotkeyManager.updateShortcutStatus() }
        }
    }

    HotkeyRow {
        title: qsTr("Hotkey 1")
        shortcutName: "toggleMiniRecorder"
        selection: root.hotkeyManager ? root.hotkeyManager.selectedHotkey1 : 0
        onChosen: (option) => root.hotkeyManager.selectedHotkey1 = option
    }
    HotkeyRow {
        title: qsTr("Hotkey 2")
        shortcutName: "toggleMiniRecorder2"
        selection: root.hotkeyManager ? root.hotkeyManager.selectedHotkey2 : 0
        onChosen: (option) => root.hotkeyManager.selectedHotkey2 = option
    }
    Label {
        text: qsTr("Tap to start and tap again to stop, or hold to talk and release to stop.")
        opacity: 0.7
    }

    RowLayout {
        spacing: 8
        Switch {
            text: qsTr("Middle mouse button toggles dictation")
            checked: root.hotkeyManager ? root.hotkeyManager.isMiddleClickToggleEnabled : false
            onToggled: root.hotkeyManager.isMiddleClickToggleEnabled = checked
        }
        SpinBox {
            enabled: root.hotkeyManager && root.hotkeyManager.isMiddleClickToggleEnabled
            from: 0
            to: 5000
            stepSize: 50
            editable: true
            value: root.hotkeyManager ? root.hotkeyManager.middleClickActivationDelay : 200
            onValueModified: root.hotkeyManager.middleClickActivationDelay = value
        }
        Label { text: qsTr("ms hold") }
    }

    GridLayout {
        columns: 2
        columnSpacing: 8
        Label { text: qsTr("Cancel recording") }
        ShortcutRecorderField { shortcutName: "cancelRecorder" }
        Label { text: qsTr("Paste last transcription") }
        ShortcutRecorderField { shortcutName: "pasteLastTranscription" }
        Label { text: qsTr("Paste last enhancement") }
        ShortcutRecorderField { shortcutName: "pasteLastEnhancement" }
        Label { text: qsTr("Retry last transcription") }
        ShortcutRecorderField { shortcutName: "retryLastTranscription" }
    }
}
