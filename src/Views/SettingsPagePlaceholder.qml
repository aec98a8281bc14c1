import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The Settings page until the full settings page exists: the dictation shortcut section,
// where "Configure Shortcut" of the permissions page leads.
ScrollView {
    id: page
    property string title: "Settings"
    property HotkeyManager hotkeyManager: null
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: page.availableWidth
        spacing: 16

        Label {
            Layout.topMargin: 32
            Layout.leftMargin: 32
            text: page.title
            font.pixelSize: 26
            font.bold: true
        }
        Label {
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            opacity: 0.7
            text: page.hotkeyManager ? "Dictation shortcut. The other settings are being built."
                                     : "This page is being built."
        }
        Loader {
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.fillWidth: true
            Component.onCompleted: {
                if (page.hotkeyManager)
                    setSource("Hotkeys/HotkeySettingsSection.qml", {hotkeyManager: page.hotkeyManager})
            }
        }
        Item { Layout.preferredHeight: 32 }
    }
}
