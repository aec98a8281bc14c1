import QtQuick
import Talvoro

// What the dictation is doing: level bars while recording, "Transcribing" / "Enhancing"
// over stepping dots while the text is produced, low static bars otherwise.
Item {
    id: display
    property int currentState: 0            // RecordingState: idle, recording, transcribing, enhancing, busy
    property real averagePower: 0
    property real peakPower: 0
    property real menuBarHeight: -1         // none (mini recorder)

    readonly property bool isRecording: currentState === 1
    readonly property bool isTranscribing: currentState === 2
    readonly property bool isEnhancing: currentState === 3
    readonly property real barScale: RecorderMetrics.barVerticalScale(menuBarHeight)

    implicitWidth: 70
    implicitHeight: 32

    Loader {
        id: content
        anchors.centerIn: parent
        sourceComponent: display.isEnhancing ? enhancing
                       : display.isTranscribing ? transcribing
                       : display.isRecording ? recording : resting
    }

    Component {
        id: enhancing
        Column {
            spacing: 2
            // Components here run inside Loaders, which Qt 6.4 refuses for bound components;
            // the file's ids stay reachable from them.
            // qmllint disable unqualified
            StatusLabel { text: qsTr("Enhancing"); width: display.width; anchors.horizontalCenter: parent.horizontalCenter }
            ProgressAnimation { animationSpeed: 0.15; anchors.horizontalCenter: parent.horizontalCenter }
        }
    }
    Component {
        id: transcribing
        Column {
            spacing: 2
            StatusLabel { text: qsTr("Transcribing"); width: display.width; anchors.horizontalCenter: parent.horizontalCenter }
            ProgressAnimation { animationSpeed: 0.12; anchors.horizontalCenter: parent.horizontalCenter }
        }
    }
    Component {
        id: recording
        AudioVisualizer {
            averagePower: display.averagePower
            peakPower: display.peakPower
            color: "white"
            isActive: display.isRecording
            transform: Scale { origin.y: 16; yScale: display.barScale }
        }
    }
    Component {
        id: resting
        Item {
            implicitWidth: bars.implicitWidth
            implicitHeight: 32
            StaticVisualizer {
                id: bars
                anchors.centerIn: parent
                color: "white"
            }
            transform: Scale { origin.y: 16; yScale: display.barScale }
            // qmllint enable unqualified
        }
    }

    component StatusLabel: Text {
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 11
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 6
    }
}
