import QtQuick
import Talvoro

// The prompt button: the active prompt's icon; hovering opens the enhancement prompt popover,
// a click toggles it (or, with enhancement off, switches enhancement on).
Item {
    id: button
    property var model
    property real buttonSize: 28
    property real leadingPadding: 7
    property real trailingPadding: 0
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
        isEnabled: button.model ? button.model.isEnhancementEnabled : false
        icon: button.model ? button.model.promptButtonIcon : "checkmark.seal.fill"
        color: "#0a84ff"
        onClicked: if (button.model) button.model.promptButtonClicked()
    }
    HoverHandler {
        onHoveredChanged: if (button.model) button.model.popover.setHoveringEnhancement(hovered)
    }
    RecorderPopoverWindow {
        anchorItem: button
        model: button.model
        shown: button.model ? button.model.popover.isEnhancementPopoverShown : false
        // Components here run inside Loaders, which Qt 6.4 refuses for bound components;
        // the file's ids stay reachable from them.
        // qmllint disable unqualified
        content: EnhancementPromptPopover { model: button.model }
        // qmllint enable unqualified
        onHoverChanged: function(hovering) { if (button.model) button.model.popover.setHoveringEnhancementPopover(hovering) }
    }
}
