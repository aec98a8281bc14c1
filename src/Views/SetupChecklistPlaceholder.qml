pragma ComponentBehavior: Bound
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
    required property ContentViewModel contentModel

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
            model: page.contentModel.setupSteps
            delegate: RowLayout {
                id: step
                required property var modelData
                objectName: "setupStep:" + step.modelData.title
                Layout.fillWidth: true
                spacing: 12
                SystemImage {
                    name: step.modelData.done ? "checkmark.circle.fill" : "circle"
                    color: step.modelData.done ? "#34c759" : step.palette.placeholderText
                    size: 18
                }
                Label {
                    Layout.fillWidth: true
                    text: step.modelData.title
                    font.pixelSize: 14
                    opacity: step.modelData.done ? 0.6 : 1.0
                }
                Button {
                    objectName: "setupStepButton"
                    visible: !step.modelData.done
                    text: "Open " + step.modelData.destination
                    onClicked: page.contentModel.requestNavigation(step.modelData.destination)
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
