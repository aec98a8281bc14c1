pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The Settings page: ten cards in a fixed order, each control writing its setting at once.
ScrollView {
    id: page
    objectName: "settingsView"
    required property SettingsPageModel model
    // The retention settings of the Data & Privacy card; a note stands there without them.
    property Component dataAndPrivacyContent: null

    readonly property ShortcutSettingsModel shortcuts: model.shortcuts
    readonly property GeneralSettingsModel general: model.general
    readonly property SettingsBackupModel backup: model.backup

    contentWidth: availableWidth
    clip: true
    background: Rectangle { color: StyleConstants.controlBackgroundColor }
    Component.onCompleted: model.pageShown()

    component Description: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: StyleConstants.secondaryLabelColor
    }
    // A row's title: as wide as its words, and in a narrow window it wraps rather than push
    // the row's controls past the card.
    component RowTitle: Label {
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.Medium
        color: StyleConstants.secondaryLabelColor
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.maximumWidth: Math.ceil(implicitWidth) + 1
    }
    component HotkeyRow: RowLayout {
        id: row
        required property string title
        required property int selection
        required property string selectionText
        required property ShortcutRecorder recorder
        property bool isRemovable: false
        signal chosen(int option)
        signal removed()
        Layout.fillWidth: true
        spacing: 12
        RowTitle { text: row.title }
        ComboBox {
            id: picker
            objectName: "hotkeyPicker"
            model: page.shortcuts.hotkeyOptions
            textRole: "displayName"
            currentIndex: row.selection
            displayText: row.selectionText
            implicitContentWidthPolicy: ComboBox.WidestText
            font.pixelSize: 13
            // The list is as wide as its longest row ("Right Alt  — Right Alt key"), not the box.
            function rowText(option: hotkeyOptionEntry): string {
                return option.keyDescription.length > 0 ? option.displayName + "  \u2014 " + option.keyDescription
                                                        : option.displayName
            }
            // Measured in bold, the weight of the current choice's row.
            FontMetrics {
                id: rowMetrics
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            popup.width: {
                let widest = 0
                const options = page.shortcuts.hotkeyOptions
                for (let i = 0; i < options.length; ++i)
                    widest = Math.max(widest, rowMetrics.advanceWidth(picker.rowText(options[i])))
                return Math.max(picker.width, Math.ceil(widest) + 40)
            }
            // The row under the pointer or the keyboard is highlighted; the current choice is
            // in bold.
            delegate: ItemDelegate {
                required property hotkeyOptionEntry modelData
                required property int index
                width: picker.popup.width
                enabled: modelData.isAvailable
                highlighted: picker.highlightedIndex === index
                text: picker.rowText(modelData)
                font.pixelSize: 13
                font.weight: index === row.selection ? Font.DemiBold : Font.Normal
            }
            onActivated: (index) => row.chosen(index)
        }
        ShortcutRecorderControl {
            visible: row.selection === page.shortcuts.customHotkey
            recorder: row.recorder
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            objectName: "removeHotkeyButton"
            visible: row.isRemovable
            onClicked: row.removed()
            contentItem: SystemImage { name: "minus.circle.fill"; color: StyleConstants.systemRed; size: 16 }
        }
    }
    // The title beside its recorder, or above it in a narrow card.
    component ShortcutRow: GridLayout {
        id: shortcutRow
        required property string title
        required property string help
        required property ShortcutRecorder recorder
        Layout.fillWidth: true
        columns: width < 420 ? 1 : 2
        columnSpacing: 12
        rowSpacing: 6
        RowTitle { text: shortcutRow.title }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ShortcutRecorderControl { recorder: shortcutRow.recorder }
            InfoTip { title: shortcutRow.title; message: shortcutRow.help }
            Item { Layout.fillWidth: true }
        }
    }
    component HelpSwitch: Switch {
        id: helpSwitch
        property string help
        font.pixelSize: 13
        ToolTip.visible: help.length > 0 && hovered
        ToolTip.delay: 600
        ToolTip.text: help
    }

    ColumnLayout {
        id: cards
        width: page.availableWidth - 40
        x: 20
        spacing: 24

        Item { implicitHeight: 6 }

        // 1
        SettingsSection {
            objectName: "shortcutsCard"
            icon: "command.circle"
            title: qsTr("Talvoro Shortcuts")
            subtitle: qsTr("Choose how you want to trigger Talvoro")
            contentSpacing: 18

            Label {
                textFormat: Text.PlainText
                visible: !page.shortcuts.isGlobalInputAvailable && !page.shortcuts.usesDesktopKeyBinding
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: page.shortcuts.globalInputUnavailableReason
                color: StyleConstants.systemRed
            }
            // The desktop's portal took the dictation shortcut: the key it reports.
            Label {
                objectName: "portalShortcutText"
                visible: page.shortcuts.portalShortcutBound
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                text: page.shortcuts.portalShortcutText
            }
            // Where only the desktop can bind keys: the commands to bind, selectable for copying.
            ColumnLayout {
                objectName: "desktopKeyBinding"
                visible: page.shortcuts.usesDesktopKeyBinding && !page.shortcuts.portalShortcutBound
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    text: qsTr("This desktop does not let applications take a key for themselves. Bind a key in the desktop's settings to run Talvoro's command:")
                }
                // A word joiner after each hyphen and slash: the lines wrap at spaces, never
                // inside a command or a path. A copy leaves the joiners out.
                TextEdit {
                    id: bindingText
                    objectName: "desktopKeyBindingText"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: StyleConstants.primaryLabelColor
                    text: page.shortcuts.desktopKeyBindingText.replace(/([-\/])/g, "$1\u2060")
                    Keys.onPressed: (event) => {
                        if (!event.matches(StandardKey.Copy) || bindingText.selectedText === "")
                            return
                        bindingCopy.text = bindingText.selectedText.replace(/\u2060/g, "")
                        bindingCopy.selectAll()
                        bindingCopy.copy()
                        event.accepted = true
                    }
                    TextEdit { id: bindingCopy; visible: false }
                }
            }
            HotkeyRow {
                objectName: "hotkey1Row"
                visible: !page.shortcuts.usesDesktopKeyBinding
                title: qsTr("Hotkey 1")
                selection: page.shortcuts.hotkey1
                selectionText: page.shortcuts.hotkey1Text
                recorder: page.shortcuts.hotkey1Recorder
                onChosen: (option) => page.shortcuts.hotkey1 = option
            }
            Rectangle {
                visible: page.shortcuts.showsSecondHotkey && !page.shortcuts.usesDesktopKeyBinding
                Layout.fillWidth: true
                implicitHeight: 1
                color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
            }
            HotkeyRow {
                objectName: "hotkey2Row"
                visible: page.shortcuts.showsSecondHotkey && !page.shortcuts.usesDesktopKeyBinding
                title: qsTr("Hotkey 2")
                selection: page.shortcuts.hotkey2
                selectionText: page.shortcuts.hotkey2Text
                recorder: page.shortcuts.hotkey2Recorder
                isRemovable: true
                onChosen: (option) => page.shortcuts.hotkey2 = option
                onRemoved: page.shortcuts.removeSecondHotkey()
            }
            RowLayout {
                visible: page.shortcuts.showsAddHotkey && !page.shortcuts.usesDesktopKeyBinding
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                ToolButton {
                    objectName: "addHotkeyButton"
                    onClicked: page.shortcuts.addSecondHotkey()
                    contentItem: RowLayout {
                        spacing: 4
                        SystemImage { name: "plus.circle.fill"; color: StyleConstants.accentColor; size: 14 }
                        Label { textFormat: Text.PlainText; text: qsTr("Add another hotkey"); color: StyleConstants.accentColor; font.pixelSize: 13 }
                    }
                }
            }
            Description {
                font.pixelSize: 12
                text: qsTr("Quick tap to start hands-free recording (tap again to stop). Press and hold for push-to-talk (release to stop recording).")
            }
        }

        // 2
        SettingsSection {
            objectName: "otherShortcutsCard"
            icon: "keyboard.badge.ellipsis"
            title: qsTr("Other App Shortcuts")
            subtitle: qsTr("Additional shortcuts for Talvoro")
            contentSpacing: 18

            ShortcutRow {
                title: qsTr("Paste Last Transcript(Original)")
                help: qsTr("Shortcut for pasting the most recent transcription.")
                recorder: page.shortcuts.pasteLastTranscriptionRecorder
            }
            ShortcutRow {
                title: qsTr("Paste Last Transcript(Enhanced)")
                help: qsTr("Pastes the enhanced transcript if available, otherwise falls back to the original.")
                recorder: page.shortcuts.pasteLastEnhancementRecorder
            }
            ShortcutRow {
                title: qsTr("Retry Last Transcription")
                help: qsTr("Re-transcribe the last recorded audio using the current model and copy the result.")
                recorder: page.shortcuts.retryLastTranscriptionRecorder
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.25) }
            ColumnLayout {
                spacing: 12
                RowLayout {
                    spacing: 8
                    Switch {
                        objectName: "customCancelSwitch"
                        text: qsTr("Custom Cancel Shortcut")
                        font.pixelSize: 13
                        checked: page.shortcuts.isCustomCancelEnabled
                        onToggled: page.shortcuts.isCustomCancelEnabled = checked
                    }
                    InfoTip {
                        title: qsTr("Dismiss Recording")
                        message: qsTr("Shortcut for cancelling the current recording session. Default: double-tap Escape.")
                    }
                }
                RowLayout {
                    visible: page.shortcuts.isCustomCancelEnabled
                    Layout.leftMargin: 16
                    spacing: 12
                    RowTitle { text: qsTr("Cancel Shortcut") }
                    ShortcutRecorderControl { recorder: page.shortcuts.cancelRecorder }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.25) }
            ColumnLayout {
                spacing: 12
                RowLayout {
                    spacing: 8
                    Switch {
                        objectName: "middleClickSwitch"
                        text: qsTr("Enable Middle-Click Toggle")
                        font.pixelSize: 13
                        checked: page.shortcuts.isMiddleClickToggleEnabled
                        onToggled: page.shortcuts.isMiddleClickToggleEnabled = checked
                    }
                    InfoTip {
                        title: qsTr("Middle-Click Toggle")
                        message: qsTr("Use middle mouse button to toggle Talvoro recording.")
                    }
                }
                RowLayout {
                    visible: page.shortcuts.isMiddleClickToggleEnabled
                    Layout.leftMargin: 16
                    spacing: 8
                    RowTitle { text: qsTr("Activation Delay") }
                    TextField {
                        objectName: "activationDelayField"
                        Layout.preferredWidth: 70
                        font.pixelSize: 13
                        text: page.shortcuts.activationDelayText
                        inputMethodHints: Qt.ImhDigitsOnly
                        onEditingFinished: {
                            page.shortcuts.commitActivationDelay(text)
                            text = Qt.binding(() => page.shortcuts.activationDelayText)
                        }
                    }
                    Label { textFormat: Text.PlainText; text: qsTr("ms"); color: StyleConstants.secondaryLabelColor }
                }
            }
        }

        // 3
        SettingsSection {
            objectName: "feedbackCard"
            icon: "speaker.wave.2.bubble.left.fill"
            title: qsTr("Recording Feedback")
            subtitle: qsTr("Customize app & system feedback")

            HelpSwitch {
                text: qsTr("Sound feedback")
                checked: page.general.soundFeedback
                onToggled: page.general.soundFeedback = checked
            }
            HelpSwitch {
                text: qsTr("Mute system audio during recording")
                help: qsTr("Automatically mute system audio when recording starts and restore when recording stops")
                checked: page.general.muteSystemAudio
                onToggled: page.general.muteSystemAudio = checked
            }
            HelpSwitch {
                text: qsTr("Preserve transcript in clipboard")
                help: qsTr("Keep the transcribed text in clipboard instead of restoring the original clipboard content")
                checked: page.general.preserveTranscriptInClipboard
                onToggled: page.general.preserveTranscriptInClipboard = checked
            }
        }

        // 4, 5
        PowerModeSettingsSection { model: page.model.powerMode }
        ExperimentalFeaturesSection { model: page.model.experimental }

        // 6
        SettingsSection {
            objectName: "recorderStyleCard"
            icon: "rectangle.on.rectangle"
            title: qsTr("Recorder Style")
            subtitle: qsTr("Choose your preferred recorder interface")
            contentSpacing: 8

            Description { text: qsTr("Select how you want the recorder to appear on your screen.") }
            ColumnLayout {
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                spacing: 2
                RadioButton {
                    text: qsTr("Top Edge Recorder")
                    font.pixelSize: 13
                    checked: page.general.recorderType === "notch"
                    onClicked: page.general.recorderType = "notch"
                }
                RadioButton {
                    text: qsTr("Mini Recorder")
                    font.pixelSize: 13
                    checked: page.general.recorderType === "mini"
                    onClicked: page.general.recorderType = "mini"
                }
            }
        }

        // 7
        SettingsSection {
            objectName: "pasteMethodCard"
            icon: "doc.on.clipboard"
            title: qsTr("Paste Method")
            subtitle: qsTr("Choose how text is pasted")
            contentSpacing: 8

            Description {
                text: qsTr("Select the method used to paste text. Talvoro sends the paste keys of the window in front itself: Ctrl+V, or Ctrl+Shift+V in terminals (Shift+Insert in xterm). The paste command (by default \"xdotool key --clearmodifiers ctrl+v\") sends Ctrl+V through another program, which helps with non-standard keyboard layouts.")
            }
            HelpSwitch {
                objectName: "pasteCommandSwitch"
                text: qsTr("Use Paste Command")
                checked: page.general.usePasteCommand
                onToggled: page.general.usePasteCommand = checked
            }
            HelpSwitch {
                objectName: "typeTextSwitch"
                text: qsTr("Type the Text")
                help: qsTr("Type the transcript key by key instead of pasting it, for windows where no paste shortcut works. The clipboard is left as it is.")
                checked: page.general.typeText
                onToggled: page.general.typeText = checked
            }
        }

        // 8
        SettingsSection {
            objectName: "generalCard"
            icon: "gear"
            title: qsTr("General")
            subtitle: qsTr("Appearance, startup, and updates")

            HelpSwitch {
                objectName: "menuBarOnlySwitch"
                text: qsTr("Hide Taskbar Entry (Tray Only)")
                checked: page.general.menuBarOnly
                onToggled: page.general.menuBarOnly = checked
            }
            HelpSwitch {
                objectName: "launchAtLoginSwitch"
                text: qsTr("Launch at login")
                checked: page.general.launchAtLogin
                onToggled: {
                    page.general.launchAtLogin = checked
                    checked = Qt.binding(() => page.general.launchAtLogin)
                }
            }
            HelpSwitch {
                text: qsTr("Enable automatic update checks")
                checked: page.general.autoUpdateCheck
                onToggled: page.general.autoUpdateCheck = checked
            }
            HelpSwitch {
                text: qsTr("Show app announcements")
                checked: page.general.enableAnnouncements
                onToggled: page.general.enableAnnouncements = checked
            }
            Button {
                text: qsTr("Check for Updates Now")
                enabled: page.general.canCheckForUpdates
                onClicked: page.general.checkForUpdates()
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.25) }
            Button {
                objectName: "resetOnboardingButton"
                text: qsTr("Reset Onboarding")
                onClicked: page.general.requestResetOnboarding()
            }
        }

        // 9
        SettingsSection {
            objectName: "dataPrivacyCard"
            icon: "lock.shield"
            title: qsTr("Data & Privacy")
            subtitle: qsTr("Control transcript history and storage")

            Loader {
                Layout.fillWidth: true
                active: page.dataAndPrivacyContent !== null
                sourceComponent: page.dataAndPrivacyContent
            }
            Description {
                visible: page.dataAndPrivacyContent === null
                text: qsTr("Every transcript and recording is kept until you delete it from the History page.")
            }
        }

        // 10
        SettingsSection {
            objectName: "dataManagementCard"
            icon: "arrow.up.arrow.down.circle"
            title: qsTr("Data Management")
            subtitle: qsTr("Import or export your settings")

            Description {
                text: qsTr("Export your custom prompts, power modes, word replacements, keyboard shortcuts, and app preferences to a backup file. API keys are not included in the export.")
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Button {
                    objectName: "importSettingsButton"
                    Layout.fillWidth: true
                    icon.name: "document-open"
                    text: qsTr("Import Settings...")
                    onClicked: page.backup.importSettings()
                }
                Button {
                    objectName: "exportSettingsButton"
                    Layout.fillWidth: true
                    icon.name: "document-send"
                    text: qsTr("Export Settings...")
                    onClicked: page.backup.exportSettings()
                }
            }
        }

        Item { implicitHeight: 6 }
    }

    Dialog {
        id: resetAlert
        objectName: "resetOnboardingAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(440, parent ? parent.width - 40 : 440)
        modal: true
        visible: page.general.showResetOnboardingAlert
        title: qsTr("Reset Onboarding")
        standardButtons: Dialog.Cancel | Dialog.Reset
        onRejected: page.general.cancelResetOnboarding()
        onReset: page.general.confirmResetOnboarding()
        Label {
            textFormat: Text.PlainText
            width: resetAlert.availableWidth
            wrapMode: Text.Wrap
            text: qsTr("Are you sure you want to reset the onboarding? You'll see the introduction screens again the next time you launch the app.")
        }
    }

    Dialog {
        id: backupAlert
        objectName: "backupAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(460, parent ? parent.width - 40 : 460)
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: page.backup.hasAlert
        title: page.backup.alertTitle
        footer: DialogButtonBox {
            Button {
                objectName: "alertOkButton"
                text: qsTr("OK")
                onClicked: page.backup.dismissAlert(false)
            }
            Button {
                objectName: "configureKeysButton"
                visible: page.backup.alertOffersKeySetup
                text: qsTr("Configure API Keys")
                onClicked: page.backup.dismissAlert(true)
            }
        }
        Label {
            textFormat: Text.PlainText
            width: backupAlert.availableWidth
            wrapMode: Text.Wrap
            text: page.backup.alertMessage
        }
    }
}
