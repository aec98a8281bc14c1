pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Talvoro

// The waveform of a recording: one capsule bar per point, those played so far in the accent
// colour; a click or drag seeks to its place, and the pointer shows the time under it.
Item {
    id: waveform
    objectName: "waveformView"
    required property var samples
    required property real currentTime
    required property real duration
    required property bool isLoading
    signal seek(real seconds)

    function timeText(seconds) {
        const whole = isFinite(seconds) ? Math.trunc(seconds) : 0
        return Math.trunc(whole / 60) + ":" + String(Math.abs(whole % 60)).padStart(2, "0")
    }

    implicitHeight: 56
    readonly property int count: samples.length
    readonly property real barWidth: count > 0 ? Math.max(width / count - 1, 1) : 1

    Row {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 1
        visible: !waveform.isLoading
        Repeater {
            model: waveform.samples
            Rectangle {
                required property var modelData
                required property int index
                width: waveform.barWidth
                height: Math.max(modelData * 40, 3)
                anchors.verticalCenter: parent.verticalCenter
                radius: width / 2
                color: waveform.duration > 0 && index / waveform.count <= waveform.currentTime / waveform.duration
                       ? StyleConstants.accentColor : Qt.rgba(0.5, 0.5, 0.5, 0.35)
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: waveform.isLoading
        running: visible
        scale: 0.6
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: !waveform.isLoading
        hoverEnabled: true
        onPressed: (mouse) => waveform.seek(mouse.x / width * waveform.duration)
        onPositionChanged: (mouse) => { if (pressed) waveform.seek(mouse.x / width * waveform.duration) }
    }

    Rectangle {
        visible: pointer.containsMouse
        x: pointer.mouseX
        width: 1
        height: parent.height
        color: StyleConstants.accentColor
    }
    Label {
        textFormat: Text.PlainText
        visible: pointer.containsMouse
        x: Math.max(0, Math.min(pointer.mouseX, waveform.width - 60))
        y: waveform.height / 2 - 30 - height
        text: waveform.timeText(pointer.mouseX / Math.max(waveform.width, 1) * waveform.duration)
        font.pixelSize: 11
        color: StyleConstants.secondaryLabelColor
    }
}
