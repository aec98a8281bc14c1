import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The Settings page of a main content built without the page's model.
ScrollView {
    id: page
    property string title: "Settings"
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: page.availableWidth
        spacing: 16

        Label {
            textFormat: Text.PlainText
            Layout.topMargin: 32
            Layout.leftMargin: 32
            text: page.title
            font.pixelSize: 26
            font.bold: true
        }
        Label {
            textFormat: Text.PlainText
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            opacity: 0.7
            text: "This page is being built."
        }
        Item { Layout.preferredHeight: 32 }
    }
}
