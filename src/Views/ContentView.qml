import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The main content: the page list and the selected page.
Item {
    id: root
    implicitWidth: 940
    implicitHeight: 780

    ContentViewModel {
        id: model
        host: root
        notificationCenter: talvoro.notificationCenter
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 220
            color: palette.alternateBase

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 4

                RowLayout {
                    Layout.bottomMargin: 12
                    spacing: 8
                    Image {
                        source: "qrc:/resources/icons/AppIcon.svg"
                        sourceSize.width: 32
                        sourceSize.height: 32
                    }
                    Label {
                        text: "Talvoro"
                        font.pixelSize: 20
                        font.bold: true
                    }
                }

                Repeater {
                    model: model.pages
                    delegate: ItemDelegate {
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        highlighted: model.currentPage === modelData
                        onClicked: model.currentPage = modelData
                    }
                }

                Item { Layout.fillHeight: true }
            }
        }

        Pane {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 12

                Label {
                    text: model.currentPage
                    font.pixelSize: 26
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    opacity: 0.7
                    text: "This page is being built."
                }
                Item { Layout.fillHeight: true }
            }
        }
    }
}
