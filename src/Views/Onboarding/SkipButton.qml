import QtQuick
import QtQuick.Controls

// The quiet text link with which an onboarding screen lets the user skip: each click runs
// `clicked` once. Faint beside the screen's button, yet readable on the dark backdrop. Tab
// reaches it like the screen's button (Space then clicks it); it shows brighter and underlined
// while it has the keyboard's focus, and has no face of its own otherwise.
AbstractButton {
    id: link
    padding: 0
    hoverEnabled: true
    font.pixelSize: 13
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    contentItem: Text {
        textFormat: Text.PlainText
        text: link.text
        font.pixelSize: link.font.pixelSize
        font.underline: link.visualFocus
        color: Qt.rgba(1, 1, 1, link.visualFocus ? 0.9 : link.hovered ? 0.7 : 0.5)
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
