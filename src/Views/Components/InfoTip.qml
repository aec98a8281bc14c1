import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// An information icon; a click opens a popover with a title, a message and, when given, a
// "Learn More" link. A click outside the popover, or on the icon again, closes it.
//   InfoTip { title: "..."; message: "..."; learnMoreURL: "https://..." }
Item {
    id: root

    required property string title
    required property string message
    // The link as text; text that is no URL gives a tip without link.
    property string learnMoreURL
    property url learnMoreLink: ViewSupport.parseUrl(learnMoreURL)
    property string learnMoreText: "Learn More"
    property string iconName: "info.circle.fill"
    property string iconSize: "medium"      // "small", "medium" or "large"
    property color iconColor: StyleConstants.primaryLabelColor
    // Width of the message column in the popover.
    property real tipWidth: 300
    property bool isShowingTip: false

    readonly property bool hasLink: learnMoreLink != ""
    readonly property alias popover: popup

    implicitWidth: symbol.width + 10
    implicitHeight: symbol.height + 10

    SystemImage {
        id: symbol
        anchors.centerIn: parent
        name: root.iconName
        color: root.iconColor
        size: root.iconSize === "small" ? 12 : (root.iconSize === "large" ? 20 : 16)
    }

    // The whole padded rectangle takes the click.
    MouseArea {
        anchors.fill: parent
        onClicked: root.isShowingTip = !root.isShowingTip
    }

    onIsShowingTipChanged: {
        if (isShowingTip && !popup.opened)
            popup.open()
        else if (!isShowingTip && popup.opened)
            popup.close()
    }

    Popup {
        id: popup
        y: root.height + 4
        x: Math.min(0, (root.width - width) / 2)
        padding: 16
        // A press on the icon itself is the icon's toggle, not an outside click.
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: root.isShowingTip = false

        background: Rectangle {
            color: StyleConstants.windowBackgroundColor
            radius: 8
            border.color: StyleConstants.quaternaryLabelColor
        }

        // The popup sizes itself to its one child.
        ColumnLayout {
            spacing: 12
            Label {
                textFormat: Text.PlainText
                text: root.title
                font.bold: true
                font.pixelSize: 13
                color: StyleConstants.primaryLabelColor
            }
            Label {
                textFormat: Text.PlainText
                Layout.preferredWidth: root.tipWidth
                text: root.message
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: 13
                color: StyleConstants.secondaryLabelColor
            }
            Rectangle {
                visible: root.hasLink
                Layout.topMargin: 8
                implicitWidth: linkRow.implicitWidth + 20
                implicitHeight: linkRow.implicitHeight + 12
                radius: 6
                color: StyleConstants.accentColor
                Row {
                    id: linkRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.learnMoreText
                        color: "white"
                        font.pixelSize: 11
                        font.weight: Font.Medium
                    }
                    SystemImage {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow.up.forward"
                        color: "white"
                        size: 9
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: ViewSupport.openUrl(root.learnMoreLink)
                }
            }
        }
    }
}
