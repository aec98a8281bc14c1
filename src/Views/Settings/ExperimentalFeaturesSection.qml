import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The experimental features card: the main switch, and while it is on the one feature,
// pausing other media during a recording.
SettingsSection {
    id: card
    objectName: "experimentalCard"
    required property ExperimentalFeaturesModel model

    icon: "flask"
    title: qsTr("Experimental Features")
    subtitle: qsTr("Experimental features that might be unstable & bit buggy.")
    useAccentGradientWhenSelected: true
    contentShown: card.model.isEnabled
    trailing: Switch {
        objectName: "experimentalSwitch"
        checked: card.model.isEnabled
        onToggled: card.model.isEnabled = checked
        Accessible.name: qsTr("Experimental Features")
    }

    Switch {
        objectName: "pauseMediaSwitch"
        visible: card.model.isEnabled
        text: qsTr("Pause Media during recording")
        checked: card.model.pauseMedia
        onToggled: card.model.pauseMedia = checked
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: qsTr("Automatically pause active media playback during recordings and resume afterward.")
    }
}
