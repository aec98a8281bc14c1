import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shown until the first-run flow exists: welcomes the user and completes onboarding.
Pane {
    id: root
    implicitWidth: 900
    implicitHeight: 780

    // "Get Started": the window marks onboarding complete.
    signal finished()

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/resources/icons/AppIcon.svg"
            sourceSize.width: 128
            sourceSize.height: 128
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Welcome to Talvoro"
            font.pixelSize: 32
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Press your hotkey, speak, and your words appear where you type."
            opacity: 0.75
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Get Started"
            highlighted: true
            onClicked: root.finished()
        }
    }
}
