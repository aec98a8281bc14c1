pragma ComponentBehavior: Bound
import QtQuick
import Talvoro

// Twelve bars that follow the input level while recording. The level step (threshold,
// position factors, random sensitivities, smoothing) is AudioVisualizerModel's; here each
// bar springs to its new height: quicker when rising, slower and more damped when falling,
// and a 0.15 s ease-out back to rest on a reset.
Item {
    id: visualizer
    property real averagePower: 0
    property real peakPower: 0
    property color color: "white"
    property bool isActive: false

    readonly property real barWidth: 3.5
    readonly property real barSpacing: 2.3
    implicitWidth: row.implicitWidth
    implicitHeight: 32

    AudioVisualizerModel {
        id: bars
        isActive: visualizer.isActive
    }
    // Change observers: nothing runs for the first value, one step for every later change
    // (a change of both fields at once is one change).
    function meterDidChange() { bars.setMeter(averagePower, peakPower) }
    onAveragePowerChanged: Qt.callLater(meterDidChange)
    onPeakPowerChanged: Qt.callLater(meterDidChange)
    Component.onCompleted: bars.setInitialMeter(averagePower, peakPower)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: visualizer.barSpacing
        Repeater {
            id: repeater
            model: bars.barCount
            Rectangle {
                id: bar
                required property int index
                anchors.verticalCenter: parent.verticalCenter
                width: visualizer.barWidth
                height: 5
                radius: 1.7
                color: visualizer.color

                // Spring response/damping fraction mapped onto SpringAnimation's per-frame
                // spring and damping (16 ms frames): spring = (2 pi / r)^2 * 0.016,
                // damping = 4 pi zeta / r * 0.016.
                SpringAnimation { id: rise; target: bar; property: "height"; spring: 7.02; damping: 0.47; epsilon: 0.05 }
                SpringAnimation { id: fall; target: bar; property: "height"; spring: 3.95; damping: 0.40; epsilon: 0.05 }
                NumberAnimation { id: ease; target: bar; property: "height"; duration: 150; easing.type: Easing.OutQuad }

                function moveTo(height, motion) {
                    if (motion === AudioVisualizerModel.Unchanged)
                        return
                    rise.stop(); fall.stop(); ease.stop()
                    var animation = motion === AudioVisualizerModel.Rise ? rise
                                  : motion === AudioVisualizerModel.Fall ? fall : ease
                    animation.to = height
                    animation.start()
                }
                Connections {
                    target: bars
                    function onBarsChanged() { bar.moveTo(bars.barHeights[bar.index], bars.motionOf(bar.index)) }
                }
            }
        }
    }

}
