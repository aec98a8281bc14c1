import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The page of an area that is not built yet: its title and a line on what comes there.
Item {
    id: page
    property string title
    property string message

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 12

        Label {
            textFormat: Text.PlainText
            text: page.title
            font.pixelSize: 26
            font.bold: true
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            opacity: 0.7
            text: page.message
        }
        Item { Layout.fillHeight: true }
    }
}
