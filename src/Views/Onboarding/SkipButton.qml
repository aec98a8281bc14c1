import QtQuick

// The quiet text link with which an onboarding screen lets the user skip: each click runs
// `clicked` once. Faint beside the screen's button, yet readable on the dark backdrop.
Text {
    textFormat: Text.PlainText
    id: link
    signal clicked()
    font.pixelSize: 13
    color: Qt.rgba(1, 1, 1, hover.hovered ? 0.7 : 0.5)
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: link.clicked()
    }
}
