pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Talvoro

// The model step: the recommended on-device model as a card, one button that downloads it,
// makes it the current model or goes on, and "Skip for now". The tutorial slides in over it.
Item {
    id: screen
    objectName: "onboardingModelDownloadView"
    required property OnboardingViewModel model
    readonly property OnboardingModelDownloadModel step: model.makeModelDownload(screen)
    readonly property color accent: StyleConstants.accentColor
    property real cardScale: 0.8
    property real cardOpacity: 0
    Behavior on cardScale { SpringAnimation { spring: 3; damping: 0.35; epsilon: 0.001 } }
    Behavior on cardOpacity { NumberAnimation { duration: 400 } }

    Component.onCompleted: {
        cardScale = 1
        cardOpacity = 1
        if (step)
            step.appear()
    }

    // Covered by the tutorial once that has slid in: nothing of it is drawn, typed or clicked,
    // and Tab does not reach it.
    Item {
        anchors.fill: parent
        visible: !tutorial.item || (tutorial.item as Item).x > 0

        OnboardingBackground { anchors.fill: parent }

        OnboardingScroll {
            anchors.fill: parent
            contentNeeds: content.implicitHeight + 32

            Column {
                id: content
                anchors.centerIn: parent
                width: Math.min(screen.width * 0.8, 600)
                spacing: 40
                visible: screen.step !== null

                Column {
                    width: parent.width
                    spacing: 30
                    scale: screen.cardScale
                    opacity: screen.cardOpacity
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 100
                        height: 100
                        radius: 50
                        color: Qt.rgba(screen.accent.r, screen.accent.g, screen.accent.b, 0.1)
                        SystemImage {
                            anchors.centerIn: parent
                            name: screen.step && screen.step.isModelSet ? "checkmark.seal.fill" : "brain"
                            color: screen.accent
                            size: screen.step && screen.step.isModelSet ? 50 : 40
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 12
                        Text {
                            textFormat: Text.PlainText
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Download AI Model"
                            font.pixelSize: 22
                            font.bold: true
                            color: "white"
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: "We'll download the optimized model to get you started."
                            font.pixelSize: 14
                            color: Qt.rgba(1, 1, 1, 0.7)
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }
                    }
                }

                Rectangle {
                    objectName: "modelCard"
                    anchors.horizontalCenter: parent.horizontalCenter
                    // A narrow window (a tiling desktop's column) gives the card most of its width.
                    width: Math.min(Math.max(screen.width * 0.6, Math.min(screen.width - 32, 340)), 400)
                    height: cardColumn.implicitHeight + 48
                    radius: 16
                    color: Qt.rgba(0, 0, 0, 0.3)
                    border.color: Qt.rgba(1, 1, 1, 0.1)
                    border.width: 1
                    scale: screen.cardScale
                    opacity: screen.cardOpacity
                    Column {
                        id: cardColumn
                        anchors.fill: parent
                        anchors.margins: 24
                        spacing: 16
                        Column {
                            width: parent.width
                            spacing: 8
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                text: screen.step ? screen.step.displayName : ""
                                font.pixelSize: 16
                                font.bold: true
                                color: "white"
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: screen.step ? screen.step.detailText : ""
                                font.pixelSize: 12
                                color: Qt.rgba(1, 1, 1, 0.7)
                            }
                        }
                        Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.1) }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 20
                            Repeater {
                                model: [{label: "Speed", lit: screen.step ? screen.step.speedDots : 0},
                                        {label: "Accuracy", lit: screen.step ? screen.step.accuracyDots : 0}]
                                Column {
                                    id: indicator
                                    required property var modelData
                                    spacing: 4
                                    Text {
                                        textFormat: Text.PlainText
                                        text: indicator.modelData.label
                                        font.pixelSize: 12
                                        color: Qt.rgba(1, 1, 1, 0.7)
                                    }
                                    Row {
                                        spacing: 4
                                        Repeater {
                                            model: 5
                                            Rectangle {
                                                required property int index
                                                width: 6
                                                height: 6
                                                radius: 3
                                                color: index < indicator.modelData.lit ? screen.accent : Qt.rgba(1, 1, 1, 0.2)
                                            }
                                        }
                                    }
                                }
                            }
                            Column {
                                spacing: 4
                                Text {
                                    textFormat: Text.PlainText
                                    text: "RAM"
                                    font.pixelSize: 12
                                    color: Qt.rgba(1, 1, 1, 0.7)
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    text: screen.step ? screen.step.ramText : ""
                                    font.pixelSize: 12
                                    font.bold: true
                                    color: "white"
                                }
                            }
                        }
                        DownloadProgressView {
                            width: parent.width
                            visible: screen.step !== null && screen.step.isDownloading
                            modelName: screen.step ? screen.step.modelName : ""
                            displayName: screen.step ? screen.step.displayName : ""
                            downloadProgress: screen.step ? screen.step.downloadProgress : ({})
                            textColor: Qt.rgba(1, 1, 1, 0.7)
                        }
                    }
                }

                Column {
                    width: parent.width
                    spacing: 16
                    opacity: screen.cardOpacity
                    // Wraps in a narrow window, its lines centred.
                    Text {
                        textFormat: Text.PlainText
                        objectName: "downloadError"
                        width: parent.width
                        visible: text !== ""
                        text: screen.step ? screen.step.errorText : ""
                        font.pixelSize: 13
                        color: StyleConstants.systemRed
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }
                    OnboardingButton {
                        objectName: "modelActionButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: screen.step ? screen.step.buttonTitle : ""
                        enabled: screen.step !== null && screen.step.buttonEnabled
                        onClicked: screen.step.handleAction()
                    }
                    SkipButton {
                        objectName: "modelSkipButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: screen.step !== null && !screen.step.isModelSet
                        text: "Skip for now"
                        onClicked: screen.step.skip()
                    }
                }
            }
        }
    }

    // The next screen, given this flow's model, slides in over this one.
    Loader {
        id: tutorial
        anchors.fill: parent
        readonly property bool shown: screen.step !== null && screen.step.showTutorial
        onShownChanged: if (shown) setSource("OnboardingTutorialView.qml", {model: screen.model})
        onLoaded: slideIn.start()
        NumberAnimation {
            id: slideIn
            target: tutorial.item
            property: "x"
            from: screen.width
            to: 0
            duration: 450
            easing.type: Easing.OutCubic
        }
    }
}
