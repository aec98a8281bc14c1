import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The Dashboard while set-up is incomplete: the steps still open, each with the page that
// completes it.
Item {
    id: page
    property string title: "Dashboard"
    // The main content's model: setupSteps and requestNavigation().
    property QtObject contentModel: null

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 16

        Label {
            text: "Welcome to Talvoro"
            font.pixelSize: 26
            font.bold: true
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            opacity: 0.7
            text: "Finish these steps and your dictation metrics appear here."
        }

        Repeater {
            model: page.contentModel ? page.contentModel.setupSteps : []
            delegate: RowLayout {
                required property var modelData
                objectName: "setupStep:" + modelData.title
                Layout.fillWidth: true
                spacing: 12
                SystemImage {
                    name: modelData.done ? "checkmark.circle.fill" : "circle"
                    color: modelData.done ? "#34c759" : palette.placeholderText
                    size: 18
                }
                Label {
                    Layout.fillWidth: true
                    text: modelData.title
                    font.pixelSize: 14
                    opacity: modelData.done ? 0.6 : 1.0
                }
                Button {
                    objectName: "setupStepButton"
                    visible: !modelData.done
                    text: "Open " + modelData.destination
                    onClicked: page.contentModel.requestNavigation(modelData.destination)
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
