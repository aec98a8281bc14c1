import QtQuick

// The faint text link with which an onboarding screen lets the user skip: each click runs
// `clicked` once.
Text {
    id: link
    signal clicked()
    font.pixelSize: 13
    color: Qt.rgba(1, 1, 1, 0.2)
    TapHandler {
        onTapped: link.clicked()
    }
}
