import QtQuick
import Talvoro

// The Power Mode button: the active Power Mode's emoji ("✨" without one); hovering opens the
// Power Mode popover, a click toggles it. Without an enabled Power Mode it takes no clicks.
Item {
    id: button
    property var model
    property real buttonSize: 28
    property real leadingPadding: 0
    property real trailingPadding: 7
    property real topPadding: 0
    property real bottomPadding: 0

    implicitWidth: leadingPadding + buttonSize + trailingPadding
    implicitHeight: topPadding + toggle.implicitHeight + bottomPadding

    RecorderToggleButton {
        id: toggle
        x: button.leadingPadding
        y: button.topPadding
        width: button.buttonSize
        height: implicitHeight
        isEnabled: button.model ? button.model.hasPowerModes : false
        disabled: button.model ? !button.model.hasPowerModes : true
        icon: button.model ? button.model.powerButtonIcon : "\u2728"
        color: "#ff9f0a"
        onClicked: if (button.model) button.model.powerButtonClicked()
    }
    HoverHandler {
        onHoveredChanged: if (button.model) button.model.popover.setHoveringPower(hovered)
    }
    RecorderPopoverWindow {
        anchorItem: button
        model: button.model
        shown: button.model ? button.model.popover.isPowerPopoverShown : false
        // Components here run inside Loaders, which Qt 6.4 refuses for bound components;
        // the file's ids stay reachable from them.
        // qmllint disable unqualified
        content: PowerModePopover { model: button.model }
        // qmllint enable unqualified
        onHoverChanged: function(hovering) { if (button.model) button.model.popover.setHoveringPowerPopover(hovering) }
    }
}
