import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The content of the fallback transcript panel: a slim title bar with a copy button (shown
// while the pointer is over the bar) above an editable text area, on a translucent rounded
// background. Ctrl+W closes it. `viewModel` (TranscriptionFallbackViewModel) gives the
// transcript and takes the three actions; the item can also stand alone with its signals.
Item {
    id: root

    // Given by the panel; null when the item stands alone.
    property TranscriptionFallbackViewModel viewModel: null
    // The transcript; read once, when the view comes on screen.
    property string transcriptionText: viewModel ? viewModel.transcriptionText : ""
    property string editableText: ""
    property bool isHoveringTitleBar: false
    readonly property real cornerRadius: 16
    readonly property alias editor: textArea
    readonly property alias copyButton: copyButton
    readonly property alias titleBar: titleBar

    signal copied()
    signal closeRequested()
    signal textEdited(string text)

    implicitWidth: 280
    implicitHeight: 80

    function focusContent() {
        textArea.forceActiveFocus()
        textArea.cursorPosition = textArea.length
    }

    function model() { return root.viewModel }

    function copy() {
        // The edited text, not the transcript as it came; the clipboard's answer is not looked at.
        ViewSupport.copyToClipboard(root.editableText)
        root.copied()
        const m = root.model()
        if (m)
            m.copied()
    }

    Component.onCompleted: editableText = transcriptionText

    onEditableTextChanged: {
        if (textArea.text !== editableText)
            textArea.text = editableText
        root.textEdited(editableText)
        const m = root.model()
        if (m && m.reportsTextChanges)
            m.textChanged(editableText)
    }

    Shortcut {
        sequence: "Ctrl+W"
        context: Qt.WindowShortcut
        onActivated: {
            root.closeRequested()
            const m = root.model()
            if (m)
                m.closeRequested()
        }
    }

    // Regular material under everything, clipped to the rounded shape.
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: Qt.rgba(StyleConstants.windowBackgroundColor.r, StyleConstants.windowBackgroundColor.g,
                       StyleConstants.windowBackgroundColor.b, 0.94)
        border.color: StyleConstants.quaternaryLabelColor
        clip: true

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                id: titleBar
                Layout.fillWidth: true
                implicitHeight: barRow.implicitHeight + 10
                color: StyleConstants.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.35)
                radius: root.cornerRadius

                // The square lower corners of the bar.
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: root.cornerRadius
                    color: parent.color
                }

                HoverHandler {
                    id: barHover
                    onHoveredChanged: root.isHoveringTitleBar = hovered
                }

                RowLayout {
                    id: barRow
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    anchors.topMargin: 5
                    anchors.bottomMargin: 5
                    spacing: 6

                    Item { implicitWidth: 20; implicitHeight: 20 }
                    Item { Layout.fillWidth: true }
                    Text {
                        textFormat: Text.PlainText
                        text: "Talvoro"
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: StyleConstants.secondaryLabelColor
                    }
                    Item { Layout.fillWidth: true }
                    Item {
                        implicitWidth: 20
                        implicitHeight: 20

                        // The copy button in the place of the right-hand placeholder.
                        Rectangle {
                            id: copyButton
                            anchors.centerIn: parent
                            width: glyph.width + 6 + 5
                            height: width
                            radius: width / 2
                            color: StyleConstants.systemBlue
                            opacity: root.isHoveringTitleBar ? 1 : 0
                            visible: opacity > 0
                            scale: copyArea.pressed ? 0.9 : 1.0
                            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

                            SystemImage {
                                id: glyph
                                anchors.centerIn: parent
                                name: "doc.on.doc"
                                color: "white"
                                size: 10
                            }
                            MouseArea {
                                id: copyArea
                                anchors.fill: parent
                                enabled: root.isHoveringTitleBar
                                onClicked: root.copy()
                            }
                        }
                    }
                }
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                background: null
                TextArea {
                    id: textArea
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 0
                    bottomPadding: 0
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 14
                    color: StyleConstants.primaryLabelColor
                    background: null
                    selectByMouse: true
                    onTextChanged: if (root.editableText !== text) root.editableText = text
                }
            }
        }
    }
}
