pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Talvoro

// "Try It Out!": the dictation shortcut and four instructions on the left, on the right the
// text field (focused when the screen shows) into which the first dictation is pasted.
Item {
    id: screen
    objectName: "onboardingTutorialView"
    required property OnboardingViewModel model
    readonly property OnboardingTutorialModel tutorial: model.makeTutorial(screen)
    readonly property color accent: StyleConstants.accentColor

    Component.onCompleted: textArea.forceActiveFocus()

    // A narrow window (a tiling desktop's column) stacks the text area under the instructions.
    readonly property bool narrow: width < 700
    Binding {
        target: screen.tutorial
        property: "stacked"
        value: screen.narrow
    }

    // The height of the full layout (60 above and below, 40 between its parts). A shorter
    // window (a tiling desktop's tile) gets the parts closer together, and one shorter still
    // scrolls; the widths stay as they are.
    readonly property real fullHeight: 2 * 60 + header.implicitHeight + shortcutLine.implicitHeight
                                       + (hint.visible ? hint.implicitHeight + 40 : 0) + steps.implicitHeight
                                       + completeButton.implicitHeight + skipLink.implicitHeight + 4 * 40
    readonly property bool roomy: !narrow && height >= fullHeight
    readonly property real sidePad: narrow ? 24 : 60
    readonly property real pad: roomy ? 60 : (narrow ? 24 : 40)
    readonly property real gap: roomy ? 40 : (narrow ? 20 : 24)

    OnboardingBackground { anchors.fill: parent }

    OnboardingScroll {
        id: scroll
        anchors.fill: parent
        contentNeeds: grid.implicitHeight

        Grid {
            id: grid
            width: parent.width
            columns: screen.narrow ? 1 : 2

            // The instructions at the top, the two buttons at the bottom.
            Item {
                id: guide
                readonly property real needs: lead.implicitHeight + screen.gap + actions.implicitHeight + 2 * screen.pad
                width: screen.narrow ? screen.width : screen.width * 0.5
                height: screen.narrow ? needs : Math.max(scroll.height, needs)

                Column {
                    id: lead
                    x: screen.sidePad
                    y: screen.pad
                    width: guide.width - 2 * screen.sidePad
                    spacing: screen.gap

                    Column {
                        id: header
                        spacing: 16
                        Text {
                            textFormat: Text.PlainText
                            text: "Try It Out!"
                            font.pixelSize: screen.narrow ? 34 : 44
                            font.bold: true
                            color: "white"
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: "Let's test your Talvoro setup."
                            font.pixelSize: screen.narrow ? 20 : 24
                            font.weight: Font.Medium
                            color: Qt.rgba(1, 1, 1, 0.7)
                        }
                    }
                    // The shortcut beside its label, or under it where the column is too narrow.
                    Grid {
                        id: shortcutLine
                        readonly property real available: lead.width
                        readonly property real shortcutWidth: screen.tutorial.shortcutDisplay === "chip" ? chip.width
                                                             : screen.tutorial.shortcutDisplay === "keyCaps" ? caps.implicitWidth : 0
                        columns: shortcutLabel.implicitWidth + columnSpacing + shortcutWidth <= available ? 2 : 1
                        columnSpacing: 12
                        rowSpacing: 12
                        verticalItemAlignment: Grid.AlignVCenter
                        Text {
                            textFormat: Text.PlainText
                            id: shortcutLabel
                            text: "Your Shortcut"
                            font.pixelSize: screen.narrow ? 22 : 28
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                        Rectangle {
                            id: chip
                            objectName: "hotkeyChip"
                            visible: screen.tutorial.shortcutDisplay === "chip"
                            width: chipText.implicitWidth + 32
                            height: chipText.implicitHeight + 16
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.1)
                            Text {
                                textFormat: Text.PlainText
                                id: chipText
                                anchors.centerIn: parent
                                text: screen.tutorial.hotkeyName
                                font.pixelSize: 24
                                font.bold: true
                                color: screen.accent
                            }
                        }
                        KeyboardShortcutView {
                            id: caps
                            visible: screen.tutorial.shortcutDisplay === "keyCaps"
                            caps: screen.tutorial.keyCaps
                        }
                    }
                    Text {
                        id: hint
                        objectName: "hotkeyHint"
                        visible: text.length > 0
                        width: lead.width
                        textFormat: Text.PlainText
                        text: screen.tutorial.hotkeyHint
                        wrapMode: Text.Wrap
                        font.pixelSize: 16
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                    Column {
                        id: steps
                        spacing: screen.narrow ? 12 : 24
                        Repeater {
                            model: screen.tutorial.instructions
                            Row {
                                id: instruction
                                required property int index
                                required property string modelData
                                spacing: 20
                                Rectangle {
                                    width: 40
                                    height: 40
                                    radius: 20
                                    color: Qt.rgba(screen.accent.r, screen.accent.g, screen.accent.b, 0.2)
                                    border.color: Qt.rgba(screen.accent.r, screen.accent.g, screen.accent.b, 0.3)
                                    border.width: 1
                                    Text {
                                        textFormat: Text.PlainText
                                        anchors.centerIn: parent
                                        text: instruction.index + 1
                                        font.pixelSize: 20
                                        font.bold: true
                                        color: "white"
                                    }
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: lead.width - 60
                                    wrapMode: Text.Wrap
                                    text: instruction.modelData
                                    font.pixelSize: 18
                                    font.weight: Font.Medium
                                    color: Qt.rgba(1, 1, 1, 0.9)
                                }
                            }
                        }
                    }
                }

                Column {
                    id: actions
                    x: screen.sidePad
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: screen.pad
                    spacing: screen.gap
                    OnboardingButton {
                        id: completeButton
                        objectName: "completeSetupButton"
                        text: "Complete Setup"
                        fontSize: 18
                        enabled: screen.tutorial.canComplete
                        onClicked: screen.tutorial.complete()
                    }
                    SkipButton {
                        id: skipLink
                        objectName: "tutorialSkipButton"
                        text: "Skip for now"
                        onClicked: screen.tutorial.skip()
                    }
                }
            }

            Item {
                width: screen.narrow ? screen.width : screen.width * 0.5
                height: screen.narrow ? Math.max(140, scroll.height - guide.height) : guide.height
                Rectangle {
                    id: panel
                    objectName: "tutorialPanel"
                    anchors.fill: parent
                    anchors.leftMargin: screen.sidePad
                    anchors.rightMargin: screen.sidePad
                    anchors.topMargin: screen.narrow ? 0 : screen.pad
                    anchors.bottomMargin: screen.pad
                    radius: 20
                    color: Qt.rgba(0, 0, 0, 0.4)
                    border.color: textArea.activeFocus ? Qt.rgba(screen.accent.r, screen.accent.g, screen.accent.b, 0.4)
                                                       : Qt.rgba(1, 1, 1, 0.1)
                    border.width: 1
                    Behavior on border.color { ColorAnimation { duration: 300 } }

                    ScrollView {
                        anchors.fill: parent
                        anchors.margins: 20
                        TextArea {
                            id: textArea
                            objectName: "tutorialTextArea"
                            text: screen.tutorial.text
                            onTextChanged: screen.tutorial.text = text
                            font.pixelSize: 32
                            font.bold: true
                            color: "white"
                            wrapMode: TextEdit.Wrap
                            background: null
                            // Tab goes on to the buttons rather than typing a tab into the field.
                            activeFocusOnTab: true
                            Keys.onTabPressed: textArea.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                            Keys.onBacktabPressed: textArea.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        }
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 16
                        visible: screen.tutorial.text === ""
                        enabled: false
                        SystemImage {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "wand.and.stars"
                            color: Qt.rgba(1, 1, 1, 0.3)
                            size: 36
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: panel.width - 80
                            text: "Click here and start speaking..."
                            wrapMode: Text.WordWrap
                            font.pixelSize: screen.narrow ? 22 : 28
                            font.weight: Font.DemiBold
                            color: Qt.rgba(1, 1, 1, 0.5)
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }
                }
            }
        }
    }
}
