import QtQuick

// The translucent material layer that panels lay under their content. Without a compositor's
// blur on X11 the material is drawn as a tinted vertical gradient of its own; it is always in
// its active look, whether or not its window has the focus. It fills what its container gives
// it and has no size of its own.
Item {
    id: effect
    // "hudWindow", "popover", "menu", "sidebar", "windowBackground", "underWindowBackground",
    // "contentBackground", "headerView", "sheet", "titlebar", "selection", "toolTip".
    property string material: "windowBackground"
    // "behindWindow" or "withinWindow".
    property string blendingMode: "behindWindow"

    anchors.fill: parent

    readonly property var tint: {
        switch (material) {
        case "hudWindow": return {top: Qt.rgba(0.16, 0.16, 0.18, 0.92), bottom: Qt.rgba(0.10, 0.10, 0.12, 0.92)}
        case "popover":
        case "menu":
        case "toolTip": return {top: Qt.rgba(0.96, 0.96, 0.97, 0.94), bottom: Qt.rgba(0.92, 0.92, 0.94, 0.94)}
        case "sidebar": return {top: Qt.rgba(0.90, 0.91, 0.93, 0.96), bottom: Qt.rgba(0.86, 0.87, 0.90, 0.96)}
        case "selection": return {top: Qt.rgba(0.20, 0.47, 0.96, 0.85), bottom: Qt.rgba(0.16, 0.40, 0.90, 0.85)}
        default: return {top: Qt.rgba(0.95, 0.95, 0.96, 1), bottom: Qt.rgba(0.91, 0.91, 0.93, 1)}
        }
    }

    Rectangle {
        anchors.fill: parent
        // Within the window the layer lets more of what lies beneath show through.
        opacity: effect.blendingMode === "withinWindow" ? 0.85 : 1.0
        gradient: Gradient {
            GradientStop { position: 0; color: effect.tint.top }
            GradientStop { position: 1; color: effect.tint.bottom }
        }
    }
}
