import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Talvoro"
    width: 950
    height: 730
    visible: true

    Label {
        anchors.centerIn: parent
        text: "Talvoro"
        font.pixelSize: 28
    }
}
