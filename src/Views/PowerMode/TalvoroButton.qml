import QtQuick
import QtQuick.Controls
import Talvoro

// A full-width action button: a white title on the accent colour, paler while disabled.
AbstractButton {
    id: root
    required property string title
    property bool isDisabled: false

    enabled: !isDisabled
    topPadding: 12
    bottomPadding: 12
    implicitHeight: contentItem.implicitHeight + 24
    implicitWidth: contentItem.implicitWidth + 24
    background: Rectangle {
        radius: 10
        color: StyleConstants.accentColor
        opacity: root.isDisabled ? 0.5 : 1.0
    }
    contentItem: Text {
        text: root.title
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 13
        font.bold: true
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
