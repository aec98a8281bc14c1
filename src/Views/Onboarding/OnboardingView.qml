import QtQuick
import QtQuick.Controls
import Talvoro

// The first onboarding screen: the title and subtitle fade in over the backdrop, then the role
// lines, "Get Started" (the permissions screen slides in over this one) and "Skip Tour"
// (onboarding ends at once).
Item {
    id: screen
    objectName: "onboardingView"
    required property OnboardingViewModel model
    property real textOpacity: 0
    property bool showSecondaryElements: false
    property bool showPermissions: false

    implicitWidth: 900
    implicitHeight: 780

    Component.onCompleted: {
        textOpacity = 1
        reveal.start()
    }
    Behavior on textOpacity {
        SequentialAnimation {
            PauseAnimation { duration: 200 }
            NumberAnimation { duration: 600; easing.type: Easing.OutQuad }
        }
    }
    Timer {
        id: reveal
        interval: 600
        onTriggered: screen.showSecondaryElements = true
    }

    // Covered by the next screen once that has slid in: nothing of it is drawn, typed or
    // clicked, and Tab does not reach it.
    Item {
        anchors.fill: parent
        visible: !permissions.item || (permissions.item as Item).x > 0

        OnboardingBackground { anchors.fill: parent }

        OnboardingScroll {
            anchors.fill: parent
            contentNeeds: column.implicitHeight

            Column {
                id: column
                width: parent.width
                topPadding: screen.height * 0.15 + 40
                Column {
                    width: parent.width
                    spacing: 16
                    Text {
                        textFormat: Text.PlainText
                        objectName: "welcomeTitle"
                        width: parent.width
                        text: "Welcome to the Future of Typing"
                        font.pixelSize: Math.min(screen.width * 0.055, 42)
                        font.bold: true
                        color: "white"
                        opacity: screen.textOpacity
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        leftPadding: 16
                        rightPadding: 16
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: "A New Way to Type"
                        font.pixelSize: Math.min(screen.width * 0.032, 24)
                        font.weight: Font.Medium
                        color: Qt.rgba(1, 1, 1, 0.7)
                        opacity: screen.textOpacity
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                Item { width: 1; height: 60 }
                Item {
                    width: parent.width
                    height: 160
                    TypewriterRoles {
                        anchors.fill: parent
                        anchors.leftMargin: 40
                        anchors.rightMargin: 40
                        visible: screen.showSecondaryElements
                        model: screen.model.makeTypewriter(screen)
                    }
                }
                Item { width: 1; height: Math.max(screen.height * 0.2, screen.height - 700) }
                Column {
                    width: parent.width
                    spacing: 20
                    bottomPadding: 35
                    opacity: screen.showSecondaryElements ? 1 : 0
                    visible: screen.showSecondaryElements
                    Behavior on opacity { NumberAnimation { duration: 400 } }
                    OnboardingButton {
                        objectName: "getStartedButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        implicitWidth: Math.min(Math.max(screen.width * 0.3, 160), 200)
                        text: "Get Started"
                        fontSize: 18
                        fill: "white"
                        textColor: "black"
                        onClicked: screen.showPermissions = true
                    }
                    SkipButton {
                        objectName: "skipTourButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Skip Tour"
                        onClicked: screen.model.finish()
                    }
                }
            }
        }
    }

    // The next screen, given this flow's model, slides in over this one.
    Loader {
        id: permissions
        anchors.fill: parent
        readonly property bool shown: screen.showPermissions
        onShownChanged: if (shown) setSource("OnboardingPermissionsView.qml", {model: screen.model})
        onLoaded: slideIn.start()
        NumberAnimation {
            id: slideIn
            target: permissions.item
            property: "x"
            from: screen.width
            to: 0
            duration: 450
            easing.type: Easing.OutCubic
        }
    }
}
