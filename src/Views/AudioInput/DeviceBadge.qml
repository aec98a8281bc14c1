import QtQuick
import QtQuick.Controls
import Talvoro

// The "Active" or "Unavailable" capsule of a device card; nothing for any other text.
Rectangle {
    id: badge
    objectName: "deviceBadge"
    required property string kind
    readonly property bool isActive: kind === "Active"
    readonly property color tint: isActive ? StyleConstants.systemGreen : StyleConstants.secondaryLabelColor

    visible: kind.length > 0
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: isActive ? Qt.rgba(tint.r, tint.g, tint.b, 0.1)
                    : Qt.rgba(StyleConstants.windowBackgroundColor.r, StyleConstants.windowBackgroundColor.g,
                              StyleConstants.windowBackgroundColor.b, 0.4)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        SystemImage {
            anchors.verticalCenter: parent.verticalCenter
            name: badge.isActive ? "wave.3.right" : "exclamationmark.triangle"
            color: badge.tint
            size: 11
        }
        Label {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: badge.kind === "Active" ? qsTr("Active") : qsTr("Unavailable")
            font.pixelSize: 11
            color: badge.tint
        }
    }
}
