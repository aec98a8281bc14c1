import QtQuick
import Talvoro

// The icon of an installed application by its desktop-file id, or "app.fill" when no such
// application (or icon) is installed. Icons come from the "appicon" image provider.
Item {
    id: root
    required property string bundleId
    property real iconSize: 20
    property real fallbackSize: 14
    readonly property bool hasIcon: image.status === Image.Ready

    implicitWidth: iconSize
    implicitHeight: iconSize

    Image {
        id: image
        anchors.fill: parent
        source: root.bundleId !== "" ? "image://appicon/" + encodeURIComponent(root.bundleId) : ""
        sourceSize.width: root.iconSize * 2
        sourceSize.height: root.iconSize * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
        cache: false
        visible: root.hasIcon
    }
    SystemImage {
        anchors.centerIn: parent
        visible: !root.hasIcon
        name: "app.fill"
        size: root.fallbackSize
        color: StyleConstants.secondaryLabelColor
    }
}
