pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Talvoro

// The permissions screen: progress dots, the card of the current step (badge, title,
// description, the step's own controls) and the action button with the skip link. After the
// last step the model download screen slides in over it.
Item {
    id: screen
    objectName: "onboardingPermissionsView"
    required property OnboardingViewModel model
    readonly property OnboardingPermissionsModel steps: model.makePermissions(screen)
    readonly property color accent: StyleConstants.accentColor
    property real cardScale: 0.8
    property real cardOpacity: 0

    Component.onCompleted: {
        steps.appear()
        animateIn()
    }
    function animateIn() {
        cardScale = 0.8
        cardOpacity = 0
        cardScale = 1
        cardOpacity = 1
    }
    Connections {
        target: screen.steps
        function onCurrentIndexChanged() { screen.animateIn() }
    }
    Behavior on cardScale { SpringAnimation { spring: 3; damping: 0.35; epsilon: 0.001 } }
    Behavior on cardOpacity { NumberAnimation { duration: 400 } }

    // Covered by the model step once that has slid in: nothing of it is drawn, typed or
    // clicked, and Tab does not reach it.
    Item {
        anchors.fill: parent
        visible: !download.item || (download.item as Item).x > 0

        OnboardingBackground { anchors.fill: parent }

        OnboardingScroll {
            anchors.fill: parent
            contentNeeds: content.implicitHeight + 32

            Column {
                id: content
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 480)
                // A short window (a tiling desktop's column) gets the steps with less room around them.
                readonly property int gap: screen.height < 860 ? 20 : 40
                spacing: gap

                Row {
                    objectName: "progressDots"
                    anchors.horizontalCenter: parent.horizontalCenter
                    topPadding: parent.gap
                    spacing: 8
                    Repeater {
                        model: screen.steps.stepCount
                        Rectangle {
                            required property int index
                            width: 8
                            height: 8
                            radius: 4
                            // Steps still to come stay visible on the dark backdrop.
                            color: index <= screen.steps.currentIndex ? screen.accent : Qt.rgba(1, 1, 1, 0.3)
                            scale: index === screen.steps.currentIndex ? 1.2 : 1
                            Behavior on scale { NumberAnimation { duration: 300 } }
                            Behavior on color { ColorAnimation { duration: 300 } }
                        }
                    }
                }

                Column {
                    objectName: "permissionCard"
                    width: Math.min(parent.width, 400)
                    anchors.horizontalCenter: parent.horizontalCenter
                    topPadding: parent.gap
                    bottomPadding: parent.gap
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
                            objectName: "stepBadge"
                            anchors.centerIn: parent
                            name: screen.steps.currentDone ? "checkmark.seal.fill" : screen.steps.icon
                            color: screen.accent
                            size: screen.steps.currentDone ? 50 : 40
                        }
                    }

                    Column {
                        width: parent.width
                        spacing: 12
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 8
                            Text {
                                textFormat: Text.PlainText
                                text: screen.steps.title
                                font.pixelSize: 22
                                font.bold: true
                                color: "white"
                            }
                            InfoTip {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: screen.steps.stepType === "screenRecording"
                                iconColor: "white"
                                title: screen.steps.screenCaptureTipTitle
                                message: screen.steps.screenCaptureTipMessage
                                learnMoreURL: screen.steps.screenCaptureTipLink
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: screen.steps.stepDescription
                            font.pixelSize: 14
                            color: Qt.rgba(1, 1, 1, 0.7)
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            leftPadding: 16
                            rightPadding: 16
                        }
                        // A permission this session cannot give: why, and what to do.
                        Text {
                            textFormat: Text.PlainText
                            objectName: "unavailableReason"
                            width: parent.width
                            visible: text !== ""
                            text: screen.steps.unavailableReason
                            font.pixelSize: 13
                            color: StyleConstants.systemOrange
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            leftPadding: 16
                            rightPadding: 16
                        }
                    }

                    // A Wayland session, with the keyboard control step: what works there and what
                    // does not.
                    SessionCapabilitiesList {
                        width: parent.width
                        visible: screen.steps.session.shown && screen.steps.stepType === "accessibility"
                        model: screen.steps.session
                        compact: true
                        textColor: "white"
                        secondaryColor: Qt.rgba(1, 1, 1, 0.7)
                    }

                    // The input device step.
                    Column {
                        width: parent.width
                        spacing: 20
                        visible: screen.steps.stepType === "audioDeviceSelection"
                        Column {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 12
                            padding: 16
                            visible: screen.steps.devices.length === 0
                            SystemImage {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: "mic.slash.circle.fill"
                                color: Qt.rgba(1, 1, 1, 0.6)
                                size: 36
                            }
                            Text {
                                textFormat: Text.PlainText
                                text: "No microphones found"
                                font.pixelSize: 14
                                color: Qt.rgba(1, 1, 1, 0.6)
                            }
                        }
                        StyledPicker {
                            objectName: "devicePicker"
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: screen.steps.devices.length > 0
                            onVisibleChanged: if (visible) screen.steps.autoChooseDevice()
                            label: "Microphone:"
                            displayValue: screen.steps.deviceDisplayValue
                            selectedValue: screen.steps.selectedDeviceId
                            options: screen.steps.devices
                            onPicked: value => screen.steps.chooseDevice(value)
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: "For best results, using your computer's built-in microphone is recommended."
                            font.pixelSize: 12
                            color: Qt.rgba(1, 1, 1, 0.7)
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }
                    }

                    // The shortcut step.
                    Column {
                        width: parent.width
                        spacing: 16
                        visible: screen.steps.stepType === "keyboardShortcut"
                        // The desktop's portal took the shortcut, or its configuration binds our
                        // command: the key it runs Talvoro on.
                        Text {
                            objectName: "portalShortcutText"
                            visible: screen.steps.desktopKeyBound
                            width: parent.width
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: screen.steps.desktopKeyBoundText
                            font.pixelSize: 13
                            color: "white"
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            textFormat: Text.PlainText
                        }
                        // Nothing runs Talvoro yet: what to bind, and where.
                        Text {
                            objectName: "desktopKeyBindingText"
                            visible: screen.steps.usesDesktopKeyBinding && !screen.steps.desktopKeyBound
                            width: parent.width
                            anchors.horizontalCenter: parent.horizontalCenter
                            // A word joiner after each hyphen and slash: the lines wrap at spaces, never
                            // inside a command or a path.
                            text: "Bind a key in your desktop's settings to run Talvoro:\n\n"
                                  + screen.steps.desktopKeyBindingText.replace(/([-\/])/g, "$1\u2060")
                            font.pixelSize: 12
                            color: Qt.rgba(1, 1, 1, 0.85)
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                        StyledPicker {
                            objectName: "hotkeyPicker"
                            visible: !screen.steps.usesDesktopKeyBinding
                            anchors.horizontalCenter: parent.horizontalCenter
                            label: "Shortcut:"
                            displayValue: screen.steps.hotkeyDisplayValue
                            selectedValue: screen.steps.selectedHotkey
                            options: screen.steps.hotkeyOptions
                            onPicked: value => screen.steps.pickHotkey(value)
                        }
                        ShortcutRecorderControl {
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: screen.steps.showsShortcutRecorder && !screen.steps.usesDesktopKeyBinding
                            recorder: screen.steps.recorder
                        }
                    }
                }

                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 16
                    opacity: screen.cardOpacity
                    OnboardingButton {
                        objectName: "permissionActionButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: screen.steps.buttonTitle
                        onClicked: screen.steps.requestPermission()
                    }
                    SkipButton {
                        objectName: "permissionSkipButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: screen.steps.showsSkip
                        text: "Skip for now"
                        onClicked: screen.steps.moveToNext()
                    }
                }
            }
        }
    }

    // The next screen, given this flow's model, slides in over this one.
    Loader {
        id: download
        anchors.fill: parent
        readonly property bool shown: screen.steps.showModelDownload
        onShownChanged: if (shown) setSource("OnboardingModelDownloadView.qml", {model: screen.model})
        onLoaded: slideIn.start()
        NumberAnimation {
            id: slideIn
            target: download.item
            property: "x"
            from: screen.width
            to: 0
            duration: 450
            easing.type: Easing.OutCubic
        }
    }
}
