import QtQuick
import Talvoro

// The plain card of the Dashboard: the control background with corners of radius 10 and a
// faint shadow of radius 2. Lay it behind the content: `DashboardCard { anchors.fill: parent }`.
Item {
    id: card
    property real cornerRadius: 10
    property color fill: StyleConstants.controlBackgroundColor

    SoftShadow {
        anchors.fill: body
        cornerRadius: card.cornerRadius
        blurRadius: 2
        color: Qt.rgba(0, 0, 0, 0.33)
    }
    Rectangle {
        id: body
        anchors.fill: parent
        radius: card.cornerRadius
        color: card.fill
        // The shadow alone hardly shows on a page of the same colour: a border as dark as two
        // layers of the quaternary label colour.
        border.width: 1
        border.color: Qt.rgba(StyleConstants.quaternaryLabelColor.r, StyleConstants.quaternaryLabelColor.g,
                              StyleConstants.quaternaryLabelColor.b,
                              StyleConstants.quaternaryLabelColor.a * (2 - StyleConstants.quaternaryLabelColor.a))
    }
}
