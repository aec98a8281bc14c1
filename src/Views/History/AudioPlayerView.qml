import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The player card of one stored recording inside an expanded history card: length, the
// seekable waveform, reveal, play or pause, re-transcribe, and the outcome banners.
Item {
    id: card
    objectName: "audioPlayerView"
    required property AudioPlayerViewModel viewModel
    implicitHeight: column.implicitHeight + 24
    implicitWidth: 480

    Component.onCompleted: viewModel.load()

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                SystemImage {
                    name: "waveform"
                    color: StyleConstants.accentColor
                    size: 14
                }
                Label {
                    textFormat: Text.PlainText
                    text: qsTr("Recording")
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: StyleConstants.secondaryLabelColor
                }
            }
            Item { Layout.fillWidth: true }
            Label {
                textFormat: Text.PlainText
                objectName: "durationLabel"
                text: card.viewModel.durationText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: StyleConstants.secondaryLabelColor
            }
        }

        WaveformView {
            Layout.fillWidth: true
            samples: card.viewModel.waveformSamples
            currentTime: card.viewModel.currentTime
            duration: card.viewModel.duration
            isLoading: card.viewModel.isLoadingWaveform
            onSeek: (seconds) => card.viewModel.seek(seconds)
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 20

            component CircleButton: AbstractButton {
                id: circle
                property color tint: StyleConstants.accentColor
                property string symbol: ""
                implicitWidth: 44
                implicitHeight: 44
                hoverEnabled: true
                background: Rectangle {
                    radius: 22
                    color: Qt.rgba(circle.tint.r, circle.tint.g, circle.tint.b, 0.1)
                }
                contentItem: Item {
                    SystemImage {
                        anchors.centerIn: parent
                        name: circle.symbol
                        color: circle.tint
                        size: 18
                    }
                }
                ToolTip.delay: 600
            }

            CircleButton {
                objectName: "revealButton"
                tint: "orange"
                symbol: "folder"
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Show in Folder")
                onClicked: card.viewModel.reveal()
            }
            CircleButton {
                objectName: "playPauseButton"
                symbol: card.viewModel.isPlaying ? "pause.fill" : "play.fill"
                scale: hovered ? 1.05 : 1.0
                Behavior on scale { SpringAnimation { spring: 3; damping: 0.3 } }
                onClicked: card.viewModel.togglePlayback()
            }
            CircleButton {
                id: retranscribeButton
                objectName: "retranscribeButton"
                tint: "green"
                symbol: card.viewModel.showRetranscribeSuccess ? "checkmark" : "arrow.clockwise"
                enabled: !card.viewModel.isRetranscribing
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Retranscribe this audio")
                onClicked: card.viewModel.retranscribe()
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: card.viewModel.isRetranscribing
                    running: visible
                    scale: 0.5
                }
            }
            Label {
                textFormat: Text.PlainText
                objectName: "positionLabel"
                text: card.viewModel.currentTimeText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: StyleConstants.secondaryLabelColor
            }
        }
    }

    // The outcome banners over the top of the card.
    Column {
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6

        component Banner: Rectangle {
            id: banner
            property color tint: "green"
            property string symbol: ""
            property string message: ""
            width: bannerRow.implicitWidth + 32
            height: bannerRow.implicitHeight + 20
            radius: 8
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
            border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.2)
            Row {
                id: bannerRow
                anchors.centerIn: parent
                spacing: 8
                SystemImage {
                    name: banner.symbol
                    color: banner.tint
                    size: 14
                }
                Label {
                    textFormat: Text.PlainText
                    text: banner.message
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
            }
        }

        Banner {
            objectName: "successBanner"
            visible: card.viewModel.showRetranscribeSuccess
            symbol: "checkmark.circle.fill"
            message: qsTr("Retranscription successful")
        }
        Banner {
            objectName: "errorBanner"
            visible: card.viewModel.showRetranscribeError
            tint: "red"
            symbol: "exclamationmark.circle.fill"
            message: card.viewModel.errorBannerText
        }
    }
}
