import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The Power Mode card: one switch that lists the Power Mode page. Turning it off while a
// configuration is enabled is refused with an alert, and the switch stays on.
SettingsSection {
    id: card
    objectName: "powerModeCard"
    required property PowerModeSettingsModel model

    icon: "sparkles.square.fill.on.square"
    title: qsTr("Power Mode")
    subtitle: qsTr("Enable to automatically apply custom configurations based on the app or website you are using.")
    hasContent: false
    useAccentGradientWhenSelected: true
    trailing: Switch {
        objectName: "powerModeSwitch"
        checked: card.model.isEnabled
        onToggled: {
            card.model.isEnabled = checked
            checked = Qt.binding(() => card.model.isEnabled)
        }
        Accessible.name: qsTr("Enable Power Mode")
    }

    Dialog {
        id: refusal
        objectName: "powerModeStillActiveAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, parent ? parent.width - 40 : 420)
        modal: true
        visible: card.model.showDisableAlert
        title: qsTr("Power Mode Still Active")
        standardButtons: Dialog.Cancel
        Component.onCompleted: standardButton(Dialog.Cancel).text = qsTr("Got it")
        onRejected: card.model.dismissDisableAlert()
        Label {
            textFormat: Text.PlainText
            width: refusal.availableWidth
            wrapMode: Text.Wrap
            text: qsTr("Power Mode can't be disabled while any configuration is still enabled. Disable or remove your Power Modes first.")
        }
    }
}
