import QtQuick
import Talvoro

// The recorder's icon button: an emoji as text (14) or a symbol (13), white when its feature
// is on, white at 60 % when off, at 30 % when disabled (then it takes no clicks).
Item {
    id: button
    property bool isEnabled: false
    property string icon
    property color color: "white"        // kept for the caller; the label's colour is fixed
    property bool disabled: false
    signal clicked()

    readonly property bool isEmoji: RecorderMetrics.isEmoji(icon)
    readonly property color labelColor: disabled ? Qt.rgba(1, 1, 1, 0.3)
                                      : isEnabled ? "white" : Qt.rgba(1, 1, 1, 0.6)

    implicitWidth: isEmoji ? emoji.implicitWidth : symbol.implicitWidth
    implicitHeight: Math.max(isEmoji ? emoji.implicitHeight : symbol.implicitHeight, 16)

    Text {
        textFormat: Text.PlainText
        id: emoji
        visible: button.isEmoji && RecorderMetrics.canDraw(button.icon)
        anchors.centerIn: parent
        text: button.icon
        font.pixelSize: 14
        color: button.labelColor
    }
    RecorderIcon {
        id: symbol
        visible: !emoji.visible
        anchors.centerIn: parent
        // An emoji no installed font draws stands as the sparkles symbol.
        name: button.isEmoji ? "sparkles" : button.icon
        pointSize: button.isEmoji ? 14 : 13
        color: button.labelColor
    }
    MouseArea {
        anchors.fill: parent
        enabled: !button.disabled
        onClicked: button.clicked()
    }
}
